#ifndef QVOUSERFILE_H
#define QVOUSERFILE_H

// Opening a path a user gave (a project's files, scripts, imports, the
// editor's files) as a regular file. None of these opens ever waits: a
// named pipe or a device is refused as no regular file before anything is
// read or written. Inputs that may be a pipe or a stream are read with
// qvoReadInputFile, outputs that may be one written with qvoSaveFile.
// Compiled in plugins/fileio with them.

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

// What path leads to, links and a stream's descriptor followed, when that is
// no regular file: "a directory", "a named pipe", "a socket" or "a device".
// Empty for a regular file and for a path that leads nowhere.
QString qvoFileKindText(const QString& path);

// Why a path is refused by the opens below when it leads to a named pipe, a
// socket or a device: "it is no regular file (a socket)"; without the kind
// when path leads nowhere now.
QString qvoNotRegularText(const QString& path);

// Opens the regular file at path into file as QFile::open(mode) would (a
// write without ReadOnly truncates unless Append is given, NewOnly creates
// only a new file), a new file with the permissions given (before the
// umask). False with the reason when it does not open or is no regular file.
bool qvoOpenRegularFile(const QString& path, QFile& file, QIODevice::OpenMode mode, QString* errorText = nullptr,
                        int permissions = 0666);

// The whole content of the regular file at path.
bool qvoReadRegularFile(const QString& path, QByteArray* bytes, QString* errorText = nullptr);

// Copies the regular file source to target, which must not be there yet,
// with its permissions: in pieces, as a save writes (see qvoSaveFileWith),
// so that target appears only once whole.
bool qvoCopyFile(const QString& source, const QString& target, QString* errorText = nullptr);

#endif // QVOUSERFILE_H
