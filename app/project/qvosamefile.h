#ifndef QVOSAMEFILE_H
#define QVOSAMEFILE_H

#include <QString>

// Paths compared as the file system sees them: links and ".." are
// followed, and letter case counts exactly where the file system tells
// names apart by it. A link whose target does not exist yet leads to that
// target, where a write through it would go; a part of a path that does not
// exist yet is compared as written.

// The absolute path with links and ".." of its existing part resolved.
QString qvoResolvedPath(const QString& path);
// Whether both paths lead to the same file or folder; a stream
// ("/dev/stdout", "/dev/fd/N") leads to the file its descriptor has open.
bool qvoIsSameFile(const QString& first, const QString& second);
// Whether path is the folder itself or lies anywhere inside it.
bool qvoLiesIn(const QString& path, const QString& folder);
// The path below folder, as written from folder, that path leads to when
// it is a part of folder as the file system resolves it: the folder itself,
// anything inside it or inside a folder a link there leads to (whether the
// file exists yet or not), or a file of it under another name (a hard link,
// or the target of a link there, also one not there yet). A link there to
// a folder that holds folder is passed over. Empty when path is no part of
// folder.
QString qvoPathInFolder(const QString& path, const QString& folder);
// Whether path leads to the file open as the process's descriptor (such
// as "/dev/stderr" to descriptor 2).
bool qvoIsOpenAs(const QString& path, int descriptor);

#endif // QVOSAMEFILE_H
