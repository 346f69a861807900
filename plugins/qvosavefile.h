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
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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

// What the program tells its writers of files, kept on the application
// object, the one object the program and its storage engines share.
inline QVariant qvoSharedValue(const char* name)
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property(name) : QVariant();
}

inline void qvoSetSharedValue(const char* name, const QVariant& value)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty(name, value);
}

// How long a save into a named pipe waits for a program to open it for
// reading, in milliseconds: an unattended run gives the reader of its
// results time to start; a window someone sees never waits, its thread
// would freeze.
constexpr int QvoUnattendedPipeReaderWait = 10000;

inline void qvoSetPipeReaderWait(int milliseconds)
{
    qvoSetSharedValue("qvoPipeReaderWait", milliseconds);
}

inline int qvoPipeReaderWait()
{
    return qvoSharedValue("qvoPipeReaderWait").toInt();
}

// How long a write into a pipe or stream waits for its reader to take
// something before it fails, in milliseconds; 0 waits as long as a
// blocking write would. An unattended run keeps pace with its reader
// however slow; a window someone sees neither freezes nor waits for ever on
// a reader that stopped.
constexpr int QvoShownStalledReaderWait = 10000;

inline void qvoSetStalledReaderWait(int milliseconds)
{
    qvoSetSharedValue("qvoStalledReaderWait", milliseconds);
}

inline int qvoStalledReaderWait()
{
    return qvoSharedValue("qvoStalledReaderWait").toInt();
}

// Called first thing in main(), before anything opens a descriptor: which
// of standard input, output and error are closed, each then opened onto
// /dev/null, so that none of the program's own descriptors (a socket, an
// event descriptor) takes their number and is written as a stream. The
// descriptors the program was started with, the standard ones that were
// open among them.
inline QVariantList qvoTakeStartingDescriptors()
{
    QVariantList open;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            open << descriptor;
        else
            // The lowest free number: the one closed, as they are taken in turn.
            ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            bool number = false;
            const int descriptor = QByteArray(entry->d_name).toInt(&number);
            if (number && descriptor > STDERR_FILENO && descriptor != ::dirfd(folder))
                open << descriptor;
        }
        ::closedir(folder);
    }
    return open;
}

// See qvoTakeStartingDescriptors.
inline void qvoSetStartingDescriptors(const QVariantList& descriptors)
{
    qvoSetSharedValue("qvoStartingDescriptors", descriptors);
}

// Why the stream of descriptor cannot be written: it was not open when the
// program started (the shell closed it, "kelvo ... >&-"), whatever of the
// program's own now has that number. Empty when it was open or when the
// start is not known (the program's code run by a test).
inline QString qvoClosedStreamText(int descriptor)
{
    const QVariant known = qvoSharedValue("qvoStartingDescriptors");
    if (!known.isValid() || known.toList().contains(descriptor))
        return QString();
    switch (descriptor) {
    case STDIN_FILENO: return QCoreApplication::translate("QvoSaveFile", "standard input is closed");
    case STDOUT_FILENO: return QCoreApplication::translate("QvoSaveFile", "standard output is closed");
    case STDERR_FILENO: return QCoreApplication::translate("QvoSaveFile", "standard error is closed");
    default: return QCoreApplication::translate("QvoSaveFile", "descriptor %1 is not open").arg(descriptor);
    }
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

// One write per line, so that lines of several threads never interleave.
inline void qvoSayOnStandardError(const QString& text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stderr);
    fflush(stderr);
}

// Opens a file that is written in place (see qvoIsSpecialFile) for writing:
// a stream through a copy of its descriptor, a device or named pipe by name.
// A named pipe nobody reads is waited for qvoPipeReaderWait(), saying so on
// standard error, never longer. The descriptor, or -1 with the reason.
inline int qvoOpenInPlace(const QString& path, QString* errorText)
{
    const int stream = qvoStreamDescriptor(path);
    if (stream >= 0) {
        const QString closed = qvoClosedStreamText(stream);
        if (!closed.isEmpty()) {
            if (errorText)
                *errorText = closed;
            return -1;
        }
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
        // Kept non-blocking: the description is the program's own, and
        // qvoWriteWhole waits for the reader.
        if (descriptor >= 0)
            return descriptor;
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
            qvoSayOnStandardError(QCoreApplication::translate("QvoSaveFile",
                                                              "kelvo: waiting up to %1 s for a program to read the "
                                                              "named pipe \"%2\"")
                                      .arg(wait / 1000)
                                      .arg(QDir::toNativeSeparators(path)));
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

// Waits until descriptor takes more bytes, or says why it cannot (a reader
// that went), and deadline has not passed: true, else false. The thread of
// the program's windows keeps its events going meanwhile: menus open, Stop
// works, timers run. Other threads, and any thread once the program is
// quitting, wait in poll().
inline bool qvoWaitWritable(int descriptor, const QDeadlineTimer& deadline)
{
    const QCoreApplication* application = QCoreApplication::instance();
    bool events = !deadline.isForever() && application && QThread::currentThread() == application->thread();
    for (;;) {
        pollfd ready = {descriptor, POLLOUT, 0};
        const int remaining = events ? 0 : int(qMin<qint64>(deadline.remainingTime(), INT_MAX));
        const int polled = ::poll(&ready, 1, remaining);
        // Writable, or failing: the write says why.
        if (polled > 0 || (polled < 0 && errno != EINTR))
            return true;
        if (deadline.hasExpired())
            return false;
        if (!events)
            continue;
        QEventLoop loop;
        QSocketNotifier notifier(descriptor, QSocketNotifier::Write);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // Looked at again now and then also without a word from the notifier.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(int(qBound<qint64>(1, deadline.remainingTime(), 250)));
        // An event loop that quits at once: the program is closing.
        events = loop.exec() != -1;
    }
}

// Writes size bytes of data into descriptor whole: a descriptor shared with
// other programs may be non-blocking (an event loop's pipe), so a write
// that would block waits for room and goes on; the flags of the
// description are never changed. A reader that takes nothing for
// stalledWait milliseconds (see qvoStalledReaderWait) fails the write, and
// then no write blocks: a pipe or socket poll() calls writable takes
// PIPE_BUF bytes at once. False with the reason on failure.
inline bool qvoWriteWhole(int descriptor, const char* data, qint64 size, int stalledWait, QString* errorText)
{
    struct stat status = {};
    const bool pieces = stalledWait > 0 && ::fstat(descriptor, &status) == 0
        && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    QDeadlineTimer deadline(stalledWait > 0 ? qint64(stalledWait) : -1);
    bool blocked = false;
    while (size > 0) {
        if ((blocked || stalledWait > 0) && !qvoWaitWritable(descriptor, deadline)) {
            if (errorText)
                *errorText = QCoreApplication::translate("QvoSaveFile", "the program reading it took nothing for %1 s")
                                 .arg(qMax(1, stalledWait / 1000));
            return false;
        }
        const size_t piece = size_t(pieces ? qMin<qint64>(size, PIPE_BUF) : qMin<qint64>(size, SSIZE_MAX));
        const ssize_t written = ::write(descriptor, data, piece);
        const int error = errno;
        blocked = written < 0 && (error == EAGAIN || error == EWOULDBLOCK);
        if (written > 0) {
            data += written;
            size -= written;
            if (stalledWait > 0)
                deadline.setRemainingTime(stalledWait);
        } else if (!blocked && !(written < 0 && error == EINTR)) {
            if (errorText)
                *errorText = qt_error_string(written < 0 ? error : EIO);
            return false;
        }
    }
    return true;
}

inline bool qvoWriteWhole(int descriptor, const QByteArray& bytes, QString* errorText)
{
    return qvoWriteWhole(descriptor, bytes.constData(), bytes.size(), qvoStalledReaderWait(), errorText);
}

namespace QvoSaveFileDetail
{
// What a writer puts out, handed to a device, pipe or stream through
// qvoWriteWhole. In a window the whole content is made first and then
// written: the models it is made of may change while the window's events
// run during the wait for the reader.
class InPlaceDevice : public QIODevice
{
public:
    explicit InPlaceDevice(int descriptor)
        : m_iDescriptor(descriptor)
        , m_iStalledWait(qvoStalledReaderWait())
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Writes what is held; false with errorString() on failure.
    bool writeHeld()
    {
        QString reason;
        const bool written = qvoWriteWhole(m_iDescriptor, m_held.constData(), m_held.size(), m_iStalledWait, &reason);
        m_held.clear();
        if (!written)
            setErrorString(reason);
        m_bFailed = m_bFailed || !written;
        return !m_bFailed;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_bFailed)
            return -1;
        m_held.append(data, int(size));
        // Passed on in blocks in an unattended run: a large trace is never
        // held whole.
        if (m_iStalledWait <= 0 && m_held.size() >= 65536 && !writeHeld())
            return -1;
        return size;
    }

private:
    const int m_iDescriptor;
    const int m_iStalledWait;
    QByteArray m_held;
    bool m_bFailed = false;
};

// The device, pipe or stream is written as it is, never replaced: what the
// writer puts out goes to it. A failed write cannot be taken back there.
template <class Writer>
inline QvoSaveResult writeInPlace(const QString& path, Writer& write, QString* errorText)
{
    QString reason;
    const int descriptor = qvoOpenInPlace(path, &reason);
    if (descriptor < 0) {
        if (errorText)
            *errorText = reason;
        return QvoSaveResult::Failed;
    }
    InPlaceDevice device(descriptor);
    const bool saved = write(static_cast<QIODevice&>(device), &reason) && device.writeHeld();
    if (!saved && errorText)
        *errorText = reason.isEmpty() ? device.errorString() : reason;
    ::close(descriptor);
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
