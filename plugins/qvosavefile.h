#ifndef QVOSAVEFILE_H
#define QVOSAVEFILE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

// How a save through a temporary file ended. FolderRefused: the file is
// there and writable, but no temporary file could be made beside it (a
// folder the user may not add files to); a caller that can write in place
// safely may do so.
enum class QvoSaveResult
{
    Saved,
    Failed,
    FolderRefused
};

// Writes what write puts on the device to a temporary file beside path and
// renames it over the old file: a failed save keeps the old file whole.
// write(QIODevice&, QString* reason) returns false when it could not make
// the content, with its reason where the device itself did not fail.
// Shared by the program and the storage engines.
//
// The explicit flush matters: QSaveFile::commit() does not notice a failure
// of the last buffered write (a full disk, a file-size limit) and would
// rename a truncated file over the old one.
//
// On failure the reason goes to errorText when one is given; when the
// temporary file could not be made, the reason names the folder, since the
// system's own ("Permission denied") would seem to blame the file.
template <class Writer>
inline QvoSaveResult qvoSaveFileWith(const QString& path, Writer write, QString* errorText = nullptr)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // QSaveFile refuses a folder or a file it may not write before it
        // makes the temporary file: what fails after that is the folder's.
        const QFileInfo target(path);
        const QString folder = target.absolutePath();
        const bool tried = !target.isDir() && (!target.exists() || target.isWritable()) && QFileInfo(folder).isDir();
        if (errorText)
            *errorText = tried ? QCoreApplication::translate("QvoSaveFile",
                                                             "Saving writes a new file beside the old one, and none "
                                                             "can be made in the folder \"%1\": %2")
                                     .arg(folder, file.errorString())
                               : file.errorString();
        return tried && target.exists() ? QvoSaveResult::FolderRefused : QvoSaveResult::Failed;
    }
    // Not committed on failure: the temporary file is discarded.
    QString reason;
    const bool saved = write(static_cast<QIODevice&>(file), &reason) && file.flush() && file.commit();
    if (!saved && errorText)
        *errorText = reason.isEmpty() ? file.errorString() : reason;
    return saved ? QvoSaveResult::Saved : QvoSaveResult::Failed;
}

inline QvoSaveResult qvoSaveFile(const QString& path, const QByteArray& data, QString* errorText = nullptr)
{
    return qvoSaveFileWith(
        path, [&data](QIODevice& file, QString*) { return file.write(data) == data.size(); }, errorText);
}

inline bool qvoSaveFileContents(const QString& path, const QByteArray& data, QString* errorText = nullptr)
{
    return qvoSaveFile(path, data, errorText) == QvoSaveResult::Saved;
}

#endif // QVOSAVEFILE_H
