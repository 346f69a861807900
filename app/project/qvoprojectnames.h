#ifndef QVOPROJECTNAMES_H
#define QVOPROJECTNAMES_H

#include <QString>

// Names and paths taken from project files, dialogs or imports become file
// and folder names below the project directory; these checks keep them there.

// A name of one file or folder: not empty, not "." or "..", no separator.
bool qvoIsPlainName(const QString& name);

// A path relative to a project folder that stays inside it: not absolute,
// no ".." part. Empty is allowed (no file).
bool qvoIsRelativePathInside(const QString& path);

#endif // QVOPROJECTNAMES_H
