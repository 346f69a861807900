#ifndef QVOINPUTFILE_H
#define QVOINPUTFILE_H

// Reading a file the program takes as input (a script, a selection) that
// may be a named pipe, a device or a stream. Shared by the program and the
// storage engines, which are built apart and link the same compiled code
// (plugins/fileio).

#include "qvosavefile.h"

#include <QByteArray>
#include <QString>

// The most a pipe or device is read of: one that never ends (a writer that
// sends on and on, /dev/zero) fails here rather than take all memory.
constexpr int QvoMaxSpecialInput = 256 * 1024 * 1024;

// The whole content of the file at path; false with the reason when it does
// not open or cannot be read whole. A named pipe, device or stream (see
// qvoIsSpecialFile) is read as its writer sends it, never waited for longer
// than qvoPipeReaderWait() at a time: a window someone sees takes only what
// is there at once, an unattended run gives a writer that is late or goes
// still 10 s, then gives up on the file.
bool qvoReadInputFile(const QString& path, QByteArray* bytes, QString* errorText = nullptr);

// The file read as above, as text the way a text stream reads a file opened
// as text: in the locale's encoding unless a byte-order mark says otherwise,
// line ends as "\n".
bool qvoReadInputText(const QString& path, QString* text, QString* errorText = nullptr);

#endif // QVOINPUTFILE_H
