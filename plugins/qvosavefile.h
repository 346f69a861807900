#ifndef QVOSAVEFILE_H
#define QVOSAVEFILE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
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

// Whether path leads, links followed, to a file that is neither a regular
// file nor a folder: a device, a named pipe, "/dev/stdout" into a pipe.
// Such a file is written in place: a new file renamed over it would put a
// plain file where the device or pipe was, and its reader would get
// nothing. It holds no earlier content to read back, keep or replace.
inline bool qvoIsSpecialFile(const QString& path)
{
    struct stat status = {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)
        && !S_ISDIR(status.st_mode);
}

namespace QvoSaveFileDetail
{
// A copy of the process's standard output or error when path is that file:
// reopening it by name fails for a socket and waits for a reader of a pipe
// whose reader has gone. -1 when it is neither.
inline int openCopyOf(const QString& path)
{
    struct stat named = {};
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return -1;
    for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open = {};
        if (::fstat(descriptor, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino)
            return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    }
    return -1;
}

// While it lives, a pipe whose reader has gone fails the write (EPIPE)
// instead of ending the program before the rest of the project is saved.
class PipeSignalHeld
{
public:
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        m_bWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~PipeSignalHeld()
    {
        // Only the signal the write raised is taken back.
        sigset_t pending;
        if (!m_bWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec now = {0, 0};
            sigtimedwait(&m_pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_bWasPending = false;
};

// The device or pipe is written as it is, never replaced: what the writer
// puts out goes straight to it. A failed write cannot be taken back there.
template <class Writer>
inline QvoSaveResult writeInPlace(const QString& path, Writer& write, QString* errorText)
{
    QFile file(path);
    const int copy = openCopyOf(path);
    const bool opened = copy >= 0 ? file.open(copy, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
                                  : file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly);
    if (!opened) {
        if (copy >= 0)
            ::close(copy);
        if (errorText)
            *errorText = file.errorString();
        return QvoSaveResult::Failed;
    }
    const PipeSignalHeld held;
    QString reason;
    const bool saved = write(static_cast<QIODevice&>(file), &reason) && file.flush();
    if (!saved && errorText)
        *errorText = reason.isEmpty() ? file.errorString() : reason;
    file.close();
    return saved ? QvoSaveResult::Saved : QvoSaveResult::Failed;
}
} // namespace QvoSaveFileDetail

// Writes what write puts on the device to a temporary file beside path and
// renames it over the old file: a failed save keeps the old file whole.
// A path that leads to a device or a pipe is written in place instead (see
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
        if (errorText)
            *errorText = tried ? QCoreApplication::translate("QvoSaveFile",
                                                             "Saving writes a new file beside the old one, and none "
                                                             "can be made in the folder \"%1\": %2")
                                     .arg(folder, file.errorString())
                               : file.errorString();
        return tried && target.exists() ? QvoSaveResult::FolderRefused : QvoSaveResult::Failed;
    }
    // Not committed on failure: the temporary file is discarded.
    QString reason;
    const bool saved = write(static_cast<QIODevice&>(file), &reason) && file.flush() && file.commit();
    if (!saved && errorText)
        *errorText = reason.isEmpty() ? file.errorString() : reason;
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
