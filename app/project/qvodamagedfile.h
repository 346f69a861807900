#ifndef QVODAMAGEDFILE_H
#define QVODAMAGEDFILE_H

#include <QList>
#include <QPair>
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
// kept as "<file>.earlier-<n>-<yyyyMMdd>T<HHmmss>Z" while it stays in its
// place (a hard link, or a copy where the file system makes none), so that
// the save can then replace it atomically and no moment is without the
// file. n, six digits or more, is one more than that of the newest earlier
// file: it orders them by when they were kept, whatever the clock said;
// the time is UTC. Returns the earlier file's path, or an empty string with
// the reason.
QString qvoKeepEarlierFile(const QString& path, QString* errorText = nullptr);

// What the name of every earlier file of a file named name starts with.
QString qvoEarlierFilePrefix(const QString& name);

// name becomes another name of the file at path (a hard link, or a copy
// where the file system makes none), taking the place of what name was at
// once: a link there is replaced, not followed. False with the reason when
// it could not.
bool qvoGiveSecondName(const QString& path, const QString& name, QString* errorText = nullptr);

// What bounding the earlier files did: the paths removed, and those that
// could not be removed with the system's reason.
struct QvoEarlierTrim
{
    QStringList removed;
    QList<QPair<QString, QString>> notRemoved;
};

// The earlier files of path are bounded like rotated logs: all but the
// newest keep of them are removed, the newest being the last kept. Those
// named "<file>.earlier-<yyyyMMdd-HHmmss>" (by the local time, without a
// number) count as older than every numbered one.
QvoEarlierTrim qvoTrimEarlierFiles(const QString& path, int keep);

// base followed by the current time as yyyyMMdd-HHmmss, and by "-2", "-3"
// ... while that path is taken: two made within one second must not meet
// under one name.
QString qvoFreeTimestampedPath(const QString& base);

#endif // QVODAMAGEDFILE_H
