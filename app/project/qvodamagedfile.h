#ifndef QVODAMAGEDFILE_H
#define QVODAMAGEDFILE_H

#include <QString>

// A file of the user's that the program could not read whole is never
// written over: before anything takes its place it is renamed beside itself
// to "<file>.damaged-<yyyyMMdd-HHmmss>" (a further "-2", "-3" ... when that
// name is taken). Returns the new path, or an empty string with the
// system's reason in errorText when the file cannot be renamed.
QString qvoKeepDamagedFile(const QString& path, QString* errorText = nullptr);

// The same for a whole file that a save would leave with less than it
// holds: renamed to "<file>.earlier-<yyyyMMdd-HHmmss>".
QString qvoKeepEarlierFile(const QString& path, QString* errorText = nullptr);

// base followed by the current time as yyyyMMdd-HHmmss, and by "-2", "-3"
// ... while that path is taken: two made within one second must not meet
// under one name.
QString qvoFreeTimestampedPath(const QString& base);

#endif // QVODAMAGEDFILE_H
