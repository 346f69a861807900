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
inline bool qvoSaveFileContents(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size() || !file.flush())
        return false; // not committed: the temporary file is discarded
    return file.commit();
}

#endif // QVOSAVEFILE_H
