#ifndef UAPROJECTPATH_H
#define UAPROJECTPATH_H

#include <QByteArray>
#include <QString>

// A file or directory name as the script classes take it: a relative name
// is joined to the open project's directory, an absolute one stays as it is,
// an empty one gives the directory itself. Scripts run with a project open;
// native callers without one get the working directory in its place.
QString uaProjectFilePath(const QString& name);

// The same path as the bytes the file system and OpenSSL take.
QByteArray uaProjectFileName(const QString& name);

#endif // UAPROJECTPATH_H
