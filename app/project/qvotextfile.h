#ifndef QVOTEXTFILE_H
#define QVOTEXTFILE_H

#include <QString>

// Script files are text in the system locale's encoding.

// The whole text of the file; false when it does not exist or cannot be read.
bool qvoReadTextFile(const QString& path, QString& text);

// Replaces the file's content with the text through a temporary file beside
// it, so a failed write keeps the old file. False with the reason in
// errorText (when given) on failure.
bool qvoWriteTextFile(const QString& path, const QString& text, QString* errorText = nullptr);

#endif // QVOTEXTFILE_H
