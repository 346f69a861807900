#ifndef QVOINPLACEWRITE_H
#define QVOINPLACEWRITE_H

#include <QByteArray>
#include <QString>

// Writes data over the existing file at path, in place: for a file whose
// folder takes no temporary file to rename over it. Room for the new bytes
// is claimed before any byte changes, so a full disk or a size limit fails
// with the file untouched; a write that fails midway puts the old bytes
// back. False with the reason when the file was not written.
bool qvoWriteInPlace(const QString& path, const QByteArray& data, QString* errorText);

#endif // QVOINPLACEWRITE_H
