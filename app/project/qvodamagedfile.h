#ifndef QVODAMAGEDFILE_H
#define QVODAMAGEDFILE_H

#include <QString>
#include <QStringList>

// A file of the user's that the program could not read whole is never
// written over: before anything takes its place it is renamed beside itself
// to "<file>.damaged-<yyyyMMdd-HHmmss>" (a further "-2", "-3" ... when that
// name is taken); a link is followed to the file it leads to, which is
// renamed beside itself while the link stays. Returns the new path, or an empty string with the
// system's reason in errorText when the file cannot be renamed.
QString qvoKeepDamagedFile(const QString& path, QString* errorText = nullptr);

// A whole file that a save is about to replace with less than it holds:
// kept as "<file>.earlier-<yyyyMMdd-HHmmss>" while it stays in its place (a
// hard link, or a copy where the file system makes none), so that the save
// can then replace it atomically and no moment is without the file. Returns
// the earlier file's path, or an empty string with the reason.
QString qvoKeepEarlierFile(const QString& path, QString* errorText = nullptr);

// The earlier files of path are bounded like rotated logs: all but the
// newest keep of them are removed. Returns the paths removed.
QStringList qvoTrimEarlierFiles(const QString& path, int keep);

// base followed by the current time as yyyyMMdd-HHmmss, and by "-2", "-3"
// ... while that path is taken: two made within one second must not meet
// under one name.
QString qvoFreeTimestampedPath(const QString& base);

#endif // QVODAMAGEDFILE_H
