#ifndef QVOSAMEFILE_H
#define QVOSAMEFILE_H

#include <QString>

// Paths compared as the file system sees them: links and ".." are
// followed, and letter case counts exactly where the file system tells
// names apart by it. A part of a path that does not exist yet is compared
// as written.

// The absolute path with links and ".." of its existing part resolved.
QString qvoResolvedPath(const QString& path);
// Whether both paths lead to the same file or folder.
bool qvoIsSameFile(const QString& first, const QString& second);
// Whether path is the folder itself or lies anywhere inside it.
bool qvoLiesIn(const QString& path, const QString& folder);
// Whether path leads to the file open as the process's descriptor (such
// as "/dev/stderr" to descriptor 2).
bool qvoIsOpenAs(const QString& path, int descriptor);

#endif // QVOSAMEFILE_H
