#ifndef QVOSAVEFILE_H
#define QVOSAVEFILE_H

// Writing the files the program puts out. Shared by the program and the
// storage engines, which are built apart and link the same compiled code
// (plugins/fileio).

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

class QDeadlineTimer;
class QFileDevice;
class QIODevice;
class QvoSignalWatch;
struct stat;

// How a save through a temporary file ended. FolderRefused: the file is
// there and writable, but no temporary file could be made beside it (a
// folder the user may not add files to); a caller that can write in place
// safely may do so.
enum class QvoSaveResult
{
    Saved,
    Failed,
    FolderRefused
};

// What the program tells its writers of files, kept on the application
// object, the one object the program and its storage engines share.
QVariant qvoSharedValue(const char* name);
void qvoSetSharedValue(const char* name, const QVariant& value);

// How long a save into a named pipe waits for a program to open it for
// reading, in milliseconds: an unattended run gives the reader of its
// results time to start; a window someone sees never waits, its thread
// would freeze.
constexpr int QvoUnattendedPipeReaderWait = 10000;

void qvoSetPipeReaderWait(int milliseconds);
int qvoPipeReaderWait();

// How long a write into a pipe or stream waits for its reader to take
// something before it fails, in milliseconds; 0 waits as long as a
// blocking write would. An unattended run keeps pace with its reader
// however slow; a window someone sees neither freezes nor waits for ever on
// a reader that stopped.
constexpr int QvoShownStalledReaderWait = 10000;

void qvoSetStalledReaderWait(int milliseconds);
int qvoStalledReaderWait();

// Called first thing in main(), before anything opens a descriptor: which
// of standard input, output and error are closed, each then opened onto
// /dev/null, so that none of the program's own descriptors (a socket, an
// event descriptor) takes their number and is written as a stream. The
// descriptors the program was started with, the standard ones that were
// open among them.
QVariantList qvoTakeStartingDescriptors();

// See qvoTakeStartingDescriptors.
void qvoSetStartingDescriptors(const QVariantList& descriptors);

// Why the stream of descriptor cannot be written: it was not open when the
// program started (the shell closed it, "kelvo ... >&-"), whatever of the
// program's own now has that number. Empty when it was open or when the
// start is not known (the program's code run by a test).
QString qvoClosedStreamText(int descriptor);

// The descriptor N when path names one of the process's own open files:
// "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N", or a link
// leading there. -1 for any other path. Such a path is a stream, written
// through the descriptor whatever it refers to: opened again by name it
// would truncate a file the shell opened for appending, be replaced by a
// new file, or wait for the reader of a pipe.
int qvoStreamDescriptor(const QString& path);

// Whether path is written in place rather than replaced: a stream (see
// qvoStreamDescriptor), or a path that leads, links followed, to a file that
// is neither a regular file nor a folder: a device, a named pipe. A new file
// renamed over it would put a plain file where the device, pipe or the
// shell's redirection was, and its reader would get nothing. It holds no
// earlier content to read back, keep or replace.
bool qvoIsSpecialFile(const QString& path);

// What path leads to as the file system has it: the file, pipe, socket or
// device a stream's descriptor has open (see qvoStreamDescriptor), whatever
// name it goes by now, or the node the path names, links followed. Its
// device and inode tell whether two names meet one file. False when it
// leads nowhere: a descriptor that is not open, a path not there yet.
bool qvoTargetStatus(const QString& path, struct stat* status);

// Whether path leads to a pipe, a socket, a terminal or another device,
// named or open as a stream: it holds no file's content that a write could
// replace. A stream onto a regular file is that file.
bool qvoLeadsToNoFile(const QString& path);

// A line on standard error: through the sink the program set, else one
// write per line, so that lines of several threads never interleave.
void qvoSayOnStandardError(const QString& text);
// Any thread may say a line while it is set or reset.
using QvoStandardErrorSink = void (*)(const QString& line);
void qvoSetStandardErrorSink(QvoStandardErrorSink sink);

// Opens a file that is written in place (see qvoIsSpecialFile) for writing:
// a stream through a copy of its descriptor, a device or named pipe by name.
// A named pipe nobody reads is waited for qvoPipeReaderWait(), saying so on
// standard error, never longer. The descriptor, or -1 with the reason;
// own says whether its description is the program's own (opened by name,
// or a stream's pipe or terminal opened anew), whose flags nobody else
// changes, rather than one it shares.
int qvoOpenInPlace(const QString& path, QString* errorText, bool* own = nullptr);

// Why a write into file failed, given errno as the failure left it. Qt
// drops the reason of a write the system cut short after part of it went
// out (a disk that filled up meanwhile, a pipe whose reader went) and says
// "Unknown error"; the system's reason is still in errno.
QString qvoWriteErrorText(const QFileDevice& file, int error);

// Waits until descriptor takes more bytes, or says why it cannot (a reader
// that went), and deadline has not passed: true, else false. The thread of
// the program's windows keeps its events going meanwhile: menus open, Stop
// works, timers run. Other threads, and any thread once the program is
// quitting, wait in poll(). A wait given up (see qvoGiveUpReaderWaits, or
// giveUp for another thread) ends at once: false.
// A hidden run's wait on the window's thread also ends as given up when
// signal says so (see QvoSignalWatch).
bool qvoWaitWritable(int descriptor, const QDeadlineTimer& deadline, const std::atomic<bool>* giveUp = nullptr,
                     QvoSignalWatch* signal = nullptr);

// Writes size bytes of data into descriptor whole: a descriptor shared with
// other programs may be non-blocking (an event loop's pipe), so a write
// that would block waits for room and goes on; the flags of the
// description are never changed. No write blocks: a blocking pipe or
// terminal poll() calls writable takes PIPE_BUF bytes at once, a socket is
// sent what fits. A reader that takes nothing for stalledWait milliseconds
// (see qvoStalledReaderWait; 0: as long as it takes) fails the write, and
// so does a termination signal (see QvoSignalWatch), on any thread. False
// with the reason on failure.
// On the window's thread the write is listed under name while it lasts (see
// QvoReaderWait); given up, it says on standard error what it left.
// A stalledWait for a descriptor known to be a regular file, which waits
// for no reader: it is written as it is, without a look at what it is.
constexpr int QvoRegularFileWrite = -1;

// flags: the status flags of a description of the program's own (see
// qvoOpenInPlace), which a writer of many blocks looks at once; -1 looks
// them up for each write.
bool qvoWriteWhole(int descriptor, const char* data, qint64 size, int stalledWait, QString* errorText,
                   const std::atomic<bool>* giveUp = nullptr, const QString& name = QString(), int flags = -1);
bool qvoWriteWhole(int descriptor, const QByteArray& bytes, QString* errorText);

// Puts the content of a file on the device; false when it could not make
// the content, with its reason where the device itself did not fail.
using QvoFileWriter = std::function<bool(QIODevice&, QString*)>;

// Writes what write puts on the device to a temporary file beside path and
// renames it over the old file: a failed save keeps the old file whole.
// A device, a named pipe or a stream is written in place instead (see
// qvoIsSpecialFile).
//
// On failure the reason goes to errorText when one is given; when the
// temporary file could not be made, the reason names the folder, since the
// system's own ("Permission denied") would seem to blame the file.
//
// Set, giveUp ends a wait for the program reading a pipe or stream written
// in place: what is left is not written (see qvoWriteWhole).
QvoSaveResult qvoSaveFileWith(const QString& path, const QvoFileWriter& write, QString* errorText = nullptr,
                              const std::atomic<bool>* giveUp = nullptr);

QvoSaveResult qvoSaveFile(const QString& path, const QByteArray& data, QString* errorText = nullptr,
                          const std::atomic<bool>* giveUp = nullptr);
bool qvoSaveFileContents(const QString& path, const QByteArray& data, QString* errorText = nullptr,
                         const std::atomic<bool>* giveUp = nullptr);

#endif // QVOSAVEFILE_H
