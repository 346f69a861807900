#ifndef QVOSAVEFILE_H
#define QVOSAVEFILE_H

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Writes data to a temporary file beside path and renames it over the old
// file: a failed save keeps the old file whole and reports false. Shared by
// the program and the storage engines.
//
// The explicit flush matters: QSaveFile::commit() does not notice a failure
// of the last buffered write (a full disk, a file-size limit) and would
// rename a truncated file over the old one.
//
// On failure the system's reason goes to errorText when one is given.
inline bool qvoSaveFileContents(const QString& path, const QByteArray& data, QString* errorText = nullptr)
{
    QSaveFile file(path);
    bool saved = file.open(QIODevice::WriteOnly);
    // Not committed on failure: the temporary file is discarded.
    saved = saved && file.write(data) == data.size() && file.flush();
    saved = saved && file.commit();
    if (!saved && errorText)
        *errorText = file.errorString();
    return saved;
}

#endif // QVOSAVEFILE_H
