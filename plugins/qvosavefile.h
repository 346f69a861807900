#ifndef QVOSAVEFILE_H
#define QVOSAVEFILE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QVariant>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// How long a save into a named pipe waits for a program to open it for
// reading, in milliseconds: an unattended run gives the reader of its
// results time to start; a window someone sees never waits, its thread
// would freeze. Kept on the application object, the one object the program
// and its storage engines share.
constexpr int QvoUnattendedPipeReaderWait = 10000;

inline void qvoSetPipeReaderWait(int milliseconds)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty("qvoPipeReaderWait", milliseconds);
}

inline int qvoPipeReaderWait()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property("qvoPipeReaderWait").toInt() : 0;
}

// The descriptor N when path names one of the process's own open files:
// "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N", or a link
// leading there. -1 for any other path. Such a path is a stream, written
// through the descriptor whatever it refers to: opened again by name it
// would truncate a file the shell opened for appending, be replaced by a
// new file, or wait for the reader of a pipe.
inline int qvoStreamDescriptor(const QString& path)
{
    if (path.isEmpty())
        return -1;
    const QByteArray own = "/proc/" + QByteArray::number(qint64(::getpid()));
    QByteArray current = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // As many links as the system follows in one path.
    for (int links = 0; links <= 40; ++links) {
        const int slash = current.lastIndexOf('/');
        const QByteArray name = current.mid(slash + 1);
        char* resolved = ::realpath(slash > 0 ? current.left(slash).constData() : "/", nullptr);
        if (!resolved)
            return -1;
        const QByteArray folder(resolved);
        ::free(resolved);
        // The folder of descriptors of the process, or of one of its threads.
        const bool descriptors = folder == own + "/fd"
            || (folder.startsWith(own + "/task/") && folder.endsWith("/fd") && folder.count('/') == 5);
        bool number = !name.isEmpty() && name.size() < 10;
        for (const char c : name)
            number = number && c >= '0' && c <= '9';
        if (descriptors && number)
            return name.toInt();
        char target[PATH_MAX];
        const QByteArray entry = folder == "/" ? "/" + name : folder + '/' + name;
        const ssize_t size = ::readlink(entry.constData(), target, sizeof target);
        if (size <= 0 || size_t(size) >= sizeof target)
            return -1;
        const QByteArray text(target, int(size));
        current = text.startsWith('/') ? text : entry.left(entry.lastIndexOf('/') + 1) + text;
    }
    return -1;
}

// Whether path is written in place rather than replaced: a stream (see
// qvoStreamDescriptor), or a path that leads, links followed, to a file that
// is neither a regular file nor a folder: a device, a named pipe. A new file
// renamed over it would put a plain file where the device, pipe or the
// shell's redirection was, and its reader would get nothing. It holds no
// earlier content to read back, keep or replace.
inline bool qvoIsSpecialFile(const QString& path)
{
    struct stat status = {};
    return qvoStreamDescriptor(path) >= 0
        || (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)
            && !S_ISDIR(status.st_mode));
}

// What path leads to as the file system has it: the file, pipe, socket or
// device a stream's descriptor has open (see qvoStreamDescriptor), whatever
// name it goes by now, or the node the path names, links followed. Its
// device and inode tell whether two names meet one file. False when it
// leads nowhere: a descriptor that is not open, a path not there yet.
inline bool qvoTargetStatus(const QString& path, struct stat* status)
{
    const int stream = qvoStreamDescriptor(path);
    if (stream >= 0)
        return ::fstat(stream, status) == 0;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), status) == 0;
}

// Whether path leads to a pipe, a socket, a terminal or another device,
// named or open as a stream: it holds no file's content that a write could
// replace. A stream onto a regular file is that file.
inline bool qvoLeadsToNoFile(const QString& path)
{
    struct stat status = {};
    return qvoTargetStatus(path, &status) && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Opens a file that is written in place (see qvoIsSpecialFile) for writing:
// a stream through a copy of its descriptor, a device or named pipe by name.
// A named pipe nobody reads is waited for qvoPipeReaderWait(), saying so on
// standard error, never longer. The descriptor, or -1 with the reason.
inline int qvoOpenInPlace(const QString& path, QString* errorText)
{
    const int stream = qvoStreamDescriptor(path);
    if (stream >= 0) {
        const int copy = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
        if (copy < 0 && errorText)
            *errorText = qt_error_string(errno);
        return copy;
    }
    const QByteArray name = QFile::encodeName(path);
    const int wait = qvoPipeReaderWait();
    const QDeadlineTimer deadline(wait);
    bool told = false;
    for (;;) {
        // Without O_NONBLOCK the open of a pipe waits for its reader for ever.
        const int descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            // Written as any file from here: the reader sets the pace.
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            return descriptor;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        struct stat status = {};
        const bool pipe = error == ENXIO && ::stat(name.constData(), &status) == 0 && S_ISFIFO(status.st_mode);
        if (!pipe || deadline.hasExpired()) {
            if (errorText)
                *errorText = !pipe ? qt_error_string(error)
                    : wait > 0
                    ? QCoreApplication::translate("QvoSaveFile", "no program opened the named pipe for reading within %1 s")
                          .arg(wait / 1000)
                    : QCoreApplication::translate("QvoSaveFile", "no program reads from the named pipe");
            return -1;
        }
        if (!told) {
            told = true;
            const QByteArray line = QCoreApplication::translate("QvoSaveFile",
                                                                "kelvo: waiting up to %1 s for a program to read the "
                                                                "named pipe \"%2\"")
                                        .arg(wait / 1000)
                                        .arg(QDir::toNativeSeparators(path))
                                        .toLocal8Bit()
                + '\n';
            fwrite(line.constData(), 1, size_t(line.size()), stderr);
            fflush(stderr);
        }
        // A pipe tells nobody when its reader comes: looked at again shortly.
        QThread::msleep(50);
    }
}

// Why a write into file failed, given errno as the failure left it. Qt
// drops the reason of a write the system cut short after part of it went
// out (a disk that filled up meanwhile, a pipe whose reader went) and says
// "Unknown error"; the system's reason is still in errno.
inline QString qvoWriteErrorText(const QFileDevice& file, int error)
{
    const QString text = file.errorString();
    return error != 0 && text == QIODevice::tr("Unknown error") ? qt_error_string(error) : text;
}

namespace QvoSaveFileDetail
{
// The device, pipe or stream is written as it is, never replaced: what the
// writer puts out goes straight to it. A failed write cannot be taken back
// there.
template <class Writer>
inline QvoSaveResult writeInPlace(const QString& path, Writer& write, QString* errorText)
{
    QString reason;
    const int descriptor = qvoOpenInPlace(path, &reason);
    QFile file(path);
    if (descriptor < 0 || !file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            ::close(descriptor);
        if (errorText)
            *errorText = reason.isEmpty() ? file.errorString() : reason;
        return QvoSaveResult::Failed;
    }
    errno = 0;
    const bool saved = write(static_cast<QIODevice&>(file), &reason) && file.flush();
    const int error = errno;
    if (!saved && errorText)
        *errorText = reason.isEmpty() ? qvoWriteErrorText(file, error) : reason;
    file.close();
    return saved ? QvoSaveResult::Saved : QvoSaveResult::Failed;
}
} // namespace QvoSaveFileDetail

// Writes what write puts on the device to a temporary file beside path and
// renames it over the old file: a failed save keeps the old file whole.
// A device, a named pipe or a stream is written in place instead (see
// qvoIsSpecialFile).
// write(QIODevice&, QString* reason) returns false when it could not make
// the content, with its reason where the device itself did not fail.
// Shared by the program and the storage engines.
//
// The explicit flush matters: QSaveFile::commit() does not notice a failure
// of the last buffered write (a full disk, a file-size limit) and would
// rename a truncated file over the old one.
//
// On failure the reason goes to errorText when one is given; when the
// temporary file could not be made, the reason names the folder, since the
// system's own ("Permission denied") would seem to blame the file.
template <class Writer>
inline QvoSaveResult qvoSaveFileWith(const QString& path, Writer write, QString* errorText = nullptr)
{
    if (qvoIsSpecialFile(path))
        return QvoSaveFileDetail::writeInPlace(path, write, errorText);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // QSaveFile refuses a folder or a file it may not write before it
        // makes the temporary file: what fails after that is the folder's.
        const QFileInfo target(path);
        const QString folder = target.absolutePath();
        const bool tried = !target.isDir() && (!target.exists() || target.isWritable()) && QFileInfo(folder).isDir();
        // A file not there yet has no old one beside which to write.
        if (errorText)
            *errorText = !tried ? file.errorString()
                : target.exists()
                ? QCoreApplication::translate("QvoSaveFile",
                                              "Saving writes a new file beside the old one, and none can be made in "
                                              "the folder \"%1\": %2")
                      .arg(folder, file.errorString())
                : QCoreApplication::translate("QvoSaveFile", "No file can be made in the folder \"%1\": %2")
                      .arg(folder, file.errorString());
        return tried && target.exists() ? QvoSaveResult::FolderRefused : QvoSaveResult::Failed;
    }
    // Not committed on failure: the temporary file is discarded.
    QString reason;
    errno = 0;
    const bool saved = write(static_cast<QIODevice&>(file), &reason) && file.flush() && file.commit();
    const int error = errno;
    if (!saved && errorText)
        *errorText = reason.isEmpty() ? qvoWriteErrorText(file, error) : reason;
    return saved ? QvoSaveResult::Saved : QvoSaveResult::Failed;
}

inline QvoSaveResult qvoSaveFile(const QString& path, const QByteArray& data, QString* errorText = nullptr)
{
    return qvoSaveFileWith(
        path, [&data](QIODevice& file, QString*) { return file.write(data) == data.size(); }, errorText);
}

inline bool qvoSaveFileContents(const QString& path, const QByteArray& data, QString* errorText = nullptr)
{
    return qvoSaveFile(path, data, errorText) == QvoSaveResult::Saved;
}

#endif // QVOSAVEFILE_H
