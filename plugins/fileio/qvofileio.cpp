// The program's reading and writing of files, compiled once and linked
// into the program and into the storage engines.

#include "qvoinputfile.h"
#include "qvoreaderwait.h"
#include "qvosavefile.h"
#include "qvouserfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedPointer>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

QVariant qvoSharedValue(const char* name)
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property(name) : QVariant();
}

void qvoSetSharedValue(const char* name, const QVariant& value)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty(name, value);
}

void qvoSetPipeReaderWait(int milliseconds)
{
    qvoSetSharedValue("qvoPipeReaderWait", milliseconds);
}

int qvoPipeReaderWait()
{
    return qvoSharedValue("qvoPipeReaderWait").toInt();
}

void qvoSetStalledReaderWait(int milliseconds)
{
    qvoSetSharedValue("qvoStalledReaderWait", milliseconds);
}

int qvoStalledReaderWait()
{
    return qvoSharedValue("qvoStalledReaderWait").toInt();
}

QVariantList qvoTakeStartingDescriptors()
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

void qvoSetStartingDescriptors(const QVariantList& descriptors)
{
    qvoSetSharedValue("qvoStartingDescriptors", descriptors);
}

QString qvoClosedStreamText(int descriptor)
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

int qvoStreamDescriptor(const QString& path)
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

bool qvoIsSpecialFile(const QString& path)
{
    struct stat status = {};
    return qvoStreamDescriptor(path) >= 0
        || (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)
            && !S_ISDIR(status.st_mode));
}

bool qvoTargetStatus(const QString& path, struct stat* status)
{
    const int stream = qvoStreamDescriptor(path);
    if (stream >= 0)
        return ::fstat(stream, status) == 0;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), status) == 0;
}

bool qvoLeadsToNoFile(const QString& path)
{
    struct stat status = {};
    return qvoTargetStatus(path, &status) && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

namespace
{
std::atomic<QvoStandardErrorSink> s_standardErrorSink{nullptr};
} // namespace

void qvoSetStandardErrorSink(QvoStandardErrorSink sink)
{
    s_standardErrorSink = sink;
}

void qvoSayOnStandardError(const QString& text)
{
    if (const QvoStandardErrorSink sink = s_standardErrorSink.load())
        return sink(text);
    const QByteArray line = text.toLocal8Bit() + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stderr);
    fflush(stderr);
}

int qvoOpenInPlace(const QString& path, QString* errorText, bool* own)
{
    if (own)
        *own = false;
    const int stream = qvoStreamDescriptor(path);
    if (stream >= 0) {
        const QString closed = qvoClosedStreamText(stream);
        if (!closed.isEmpty()) {
            if (errorText)
                *errorText = closed;
            return -1;
        }
        // A pipe or terminal gets a description of its own, non-blocking:
        // the shared one keeps its flags, and the writes take what fits.
        // Anything else (a file the shell opened for appending, a socket) is
        // written through a copy of the descriptor.
        struct stat status = {};
        if (::fstat(stream, &status) == 0
            && (S_ISFIFO(status.st_mode) || (S_ISCHR(status.st_mode) && ::isatty(stream)))) {
            const QByteArray entry = "/proc/self/fd/" + QByteArray::number(stream);
            const int reopened = ::open(entry.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (reopened >= 0) {
                if (own)
                    *own = true;
                return reopened;
            }
        }
        const int copy = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
        if (copy < 0 && errorText)
            *errorText = qt_error_string(errno);
        return copy;
    }
    const QByteArray name = QFile::encodeName(path);
    const int wait = qvoPipeReaderWait();
    const QDeadlineTimer deadline(wait);
    QvoSignalWatch signal;
    bool told = false;
    for (;;) {
        // Without O_NONBLOCK the open of a pipe waits for its reader for ever.
        const int descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Kept non-blocking: the description is the program's own, and
        // qvoWriteWhole waits for the reader.
        if (descriptor >= 0) {
            if (own)
                *own = true;
            return descriptor;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        struct stat status = {};
        const bool pipe = error == ENXIO && ::stat(name.constData(), &status) == 0 && S_ISFIFO(status.st_mode);
        const bool signalled = pipe && signal.ended();
        if (!pipe || deadline.hasExpired() || signalled) {
            if (errorText)
                *errorText = !pipe ? qt_error_string(error)
                    : signalled ? QvoSignalWatch::text()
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

QString qvoWriteErrorText(const QFileDevice& file, int error)
{
    const QString text = file.errorString();
    return error != 0 && text == QIODevice::tr("Unknown error") ? qt_error_string(error) : text;
}

bool qvoWaitWritable(int descriptor, const QDeadlineTimer& deadline, const std::atomic<bool>* giveUp,
                     QvoSignalWatch* signal)
{
    const QCoreApplication* application = QCoreApplication::instance();
    bool events = !deadline.isForever() && application && QThread::currentThread() == application->thread();
    for (;;) {
        if ((giveUp && *giveUp) || (events && qvoReaderWaitsGivenUp()))
            return false;
        // The signal's descriptor wakes the wait; the event loop takes the signal later.
        pollfd ready[2] = {{descriptor, POLLOUT, 0}, {signal && !events ? signal->descriptor() : -1, POLLIN, 0}};
        qint64 remaining = events ? 0 : qMin<qint64>(deadline.remainingTime(), INT_MAX);
        // Looked at now and then for the word to give up.
        if (giveUp && (remaining < 0 || remaining > 100))
            remaining = 100;
        if (signal && !events)
            remaining = signal->sleepTime(int(remaining));
        const int polled = ::poll(ready, 2, int(remaining));
        // Writable, or failing: the write says why. A reader that still
        // takes something is written to also after a signal.
        if ((polled > 0 && ready[0].revents != 0) || (polled < 0 && errno != EINTR))
            return true;
        // In a window too: a script's write waits here below the close a
        // signal asked for.
        if ((signal && signal->ended()) || deadline.hasExpired())
            return false;
        if (!events)
            continue;
        QEventLoop loop;
        QSocketNotifier notifier(descriptor, QSocketNotifier::Write);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // Looked at again now and then also without a word from the notifier.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
        // An event loop that quits at once: the program is closing.
        events = loop.exec() != -1;
    }
}

bool qvoWriteWhole(int descriptor, const char* data, qint64 size, int stalledWait, QString* errorText,
                   const std::atomic<bool>* giveUp, const QString& name, int ownFlags)
{
    // No write waits in the system for a reader: a non-blocking description
    // takes what fits at once and says when nothing does, a socket the same
    // through send(), and a blocking pipe or terminal (a description the
    // program shares, whose flags it keeps) is written only once poll()
    // calls it writable, in the pieces it then takes at once. Every wait
    // for room is then one that a signal, a stalled reader or a give-up
    // ends, on any thread. A first look tells whether the write was given
    // up before it began.
    const bool regular = stalledWait == QvoRegularFileWrite;
    const int flags = regular ? -1 : ownFlags >= 0 ? ownFlags : ::fcntl(descriptor, F_GETFL);
    const bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK);
    struct stat status = {};
    const bool known = !regular && !nonBlocking && ::fstat(descriptor, &status) == 0;
    const bool socket = known && S_ISSOCK(status.st_mode);
    const bool pieces = known && (S_ISFIFO(status.st_mode) || (S_ISCHR(status.st_mode) && ::isatty(descriptor)));
    QDeadlineTimer deadline(stalledWait > 0 ? qint64(stalledWait) : -1);
    // Listed on the window's thread only (see QvoReaderWait).
    QScopedPointer<QvoReaderWait> listed(stalledWait > 0 ? new QvoReaderWait(name, size) : nullptr);
    QvoSignalWatch signal;
    bool blocked = false;
    bool looked = false;
    while (size > 0) {
        const bool look = blocked || pieces || (stalledWait > 0 && !looked);
        looked = true;
        if (look && !qvoWaitWritable(descriptor, deadline, giveUp, &signal)) {
            const bool gaveUp = (giveUp && *giveUp) || qvoReaderWaitsGivenUp();
            const bool signalled = !gaveUp && signal.ended();
            const QString left = QString::number((size + 1023) / 1024);
            if ((gaveUp || signalled) && !name.isEmpty())
                qvoSayOnStandardError(QCoreApplication::translate("QvoSaveFile",
                                                                  "kelvo: gave up writing \"%1\": %2 KB not written")
                                          .arg(QDir::toNativeSeparators(name), left));
            if (errorText)
                *errorText = gaveUp || signalled
                    ? QCoreApplication::translate("QvoSaveFile", "%1: %2 KB not written")
                          .arg(gaveUp ? qvoReaderWaitsGivenUpText() : QvoSignalWatch::text(), left)
                    : QCoreApplication::translate("QvoSaveFile", "the program reading it took nothing for %1 s")
                          .arg(qMax(1, stalledWait / 1000));
            return false;
        }
        const size_t piece = size_t(pieces ? qMin<qint64>(size, PIPE_BUF) : qMin<qint64>(size, SSIZE_MAX));
        const ssize_t written = socket ? ::send(descriptor, data, piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                                       : ::write(descriptor, data, piece);
        const int error = errno;
        // A short write into a pipe or socket filled it: the next write
        // would only say so.
        blocked = (written < 0 && (error == EAGAIN || error == EWOULDBLOCK))
            || (!regular && written > 0 && size_t(written) < piece);
        if (written > 0) {
            data += written;
            size -= written;
            signal.moved();
            if (stalledWait > 0) {
                deadline.setRemainingTime(stalledWait);
                listed->setLeft(size);
            }
        } else if (!blocked && !(written < 0 && error == EINTR)) {
            if (errorText)
                *errorText = qt_error_string(written < 0 ? error : EIO);
            return false;
        }
    }
    return true;
}

bool qvoWriteWhole(int descriptor, const QByteArray& bytes, QString* errorText)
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
    InPlaceDevice(int descriptor, const QString& path, const std::atomic<bool>* giveUp)
        : m_iDescriptor(descriptor)
        , m_iStalledWait(qvoStalledReaderWait())
        , m_strPath(path)
        , m_pGiveUp(giveUp)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Writes what is held; false with errorString() on failure.
    bool writeHeld()
    {
        QString reason;
        const bool written = qvoWriteWhole(m_iDescriptor, m_held.constData(), m_held.size(), m_iStalledWait,
                                           &reason, m_pGiveUp, m_strPath);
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
    const QString m_strPath;
    const std::atomic<bool>* const m_pGiveUp;
    QByteArray m_held;
    bool m_bFailed = false;
};

// The device, pipe or stream is written as it is, never replaced: what the
// writer puts out goes to it. A failed write cannot be taken back there.
QvoSaveResult writeInPlace(const QString& path, const QvoFileWriter& write, QString* errorText,
                           const std::atomic<bool>* giveUp)
{
    QString reason;
    const int descriptor = qvoOpenInPlace(path, &reason);
    if (descriptor < 0) {
        if (errorText)
            *errorText = reason;
        return QvoSaveResult::Failed;
    }
    InPlaceDevice device(descriptor, path, giveUp);
    const bool saved = write(static_cast<QIODevice&>(device), &reason) && device.writeHeld();
    if (!saved && errorText)
        *errorText = reason.isEmpty() ? device.errorString() : reason;
    ::close(descriptor);
    return saved ? QvoSaveResult::Saved : QvoSaveResult::Failed;
}
} // namespace QvoSaveFileDetail

// The explicit flush matters: QSaveFile::commit() does not notice a failure
// of the last buffered write (a full disk, a file-size limit) and would
// rename a truncated file over the old one.
QvoSaveResult qvoSaveFileWith(const QString& path, const QvoFileWriter& write, QString* errorText,
                              const std::atomic<bool>* giveUp)
{
    if (qvoIsSpecialFile(path))
        return QvoSaveFileDetail::writeInPlace(path, write, errorText, giveUp);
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

QvoSaveResult qvoSaveFile(const QString& path, const QByteArray& data, QString* errorText,
                          const std::atomic<bool>* giveUp)
{
    return qvoSaveFileWith(
        path, [&data](QIODevice& file, QString*) { return file.write(data) == data.size(); }, errorText, giveUp);
}

bool qvoSaveFileContents(const QString& path, const QByteArray& data, QString* errorText,
                         const std::atomic<bool>* giveUp)
{
    return qvoSaveFile(path, data, errorText, giveUp) == QvoSaveResult::Saved;
}

namespace QvoUserFileDetail
{
// Opens path by name without ever waiting: a named pipe without its other
// end, or a device, would block an open without O_NONBLOCK.
int openNonBlocking(const QString& path, int flags, int permissions)
{
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        const int descriptor = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC, permissions);
        if (descriptor >= 0 || errno != EINTR)
            return descriptor;
    }
}

int openFlags(QIODevice::OpenMode mode)
{
    int flags = 0;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags = O_RDWR | O_CREAT;
    else if (mode & QIODevice::WriteOnly)
        flags = O_WRONLY | O_CREAT;
    else
        return O_RDONLY;
    if (mode & QIODevice::NewOnly)
        flags |= O_EXCL;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    else if ((mode & QIODevice::Truncate) || !(mode & QIODevice::ReadOnly))
        flags |= O_TRUNC;
    return flags;
}

// A name is taken also by a link that leads nowhere: a copy never writes
// through one.
bool nameTaken(const QString& path, QString* errorText)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    if (errorText)
        *errorText = qt_error_string(EEXIST);
    return true;
}
} // namespace QvoUserFileDetail

QString qvoFileKindText(const QString& path)
{
    struct stat status = {};
    if (!qvoTargetStatus(path, &status) || S_ISREG(status.st_mode))
        return QString();
    if (S_ISDIR(status.st_mode))
        return QCoreApplication::translate("QvoInputFile", "a directory");
    if (S_ISFIFO(status.st_mode))
        return QCoreApplication::translate("QvoInputFile", "a named pipe");
    if (S_ISSOCK(status.st_mode))
        return QCoreApplication::translate("QvoInputFile", "a socket");
    return QCoreApplication::translate("QvoInputFile", "a device");
}

QString qvoNotRegularText(const QString& path)
{
    const QString kind = qvoFileKindText(path);
    return kind.isEmpty() ? QCoreApplication::translate("QvoInputFile", "it is no regular file")
                          : QCoreApplication::translate("QvoInputFile", "it is no regular file (%1)").arg(kind);
}

bool qvoOpenRegularFile(const QString& path, QFile& file, QIODevice::OpenMode mode, QString* errorText,
                        int permissions)
{
    using namespace QvoUserFileDetail;
    const int descriptor = path.isEmpty() ? -1 : openNonBlocking(path, openFlags(mode), permissions);
    if (descriptor < 0) {
        const int error = path.isEmpty() ? ENOENT : errno;
        // A named pipe nobody reads refuses a writer's open that would not wait.
        struct stat status = {};
        const bool special = error == ENXIO && ::stat(QFile::encodeName(path).constData(), &status) == 0
            && !S_ISREG(status.st_mode);
        if (errorText)
            *errorText = special ? qvoNotRegularText(path) : qt_error_string(error);
        return false;
    }
    struct stat status = {};
    const bool read = ::fstat(descriptor, &status) == 0;
    if (!read || !S_ISREG(status.st_mode)) {
        const int error = errno;
        ::close(descriptor);
        // A folder is refused by Qt's open with its own words, and never waits.
        if (read && S_ISDIR(status.st_mode)) {
            file.setFileName(path);
            const bool opened = file.open(mode);
            if (opened)
                file.close();
            if (errorText)
                *errorText = opened ? qt_error_string(EISDIR) : file.errorString();
        } else if (errorText) {
            *errorText = read ? qvoNotRegularText(path) : qt_error_string(error);
        }
        return false;
    }
    // The descriptor stays non-blocking: for a regular file that changes
    // nothing.
    file.setFileName(path);
    // What the flags of the open did already.
    const QIODevice::OpenMode opened = mode & ~(QIODevice::NewOnly | QIODevice::ExistingOnly | QIODevice::Truncate);
    if (!file.open(descriptor, opened, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    return true;
}

bool qvoReadRegularFile(const QString& path, QByteArray* bytes, QString* errorText)
{
    QFile file;
    if (!qvoOpenRegularFile(path, file, QIODevice::ReadOnly, errorText))
        return false;
    const QByteArray read = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    *bytes = read;
    return true;
}

// Written as every file the program saves: in pieces into a temporary file
// beside the target, which takes the target's name only once whole. A copy
// cut short (the program killed, the disk full) leaves nothing under that
// name, and the next try finds it free.
bool qvoCopyFile(const QString& source, const QString& target, QString* errorText)
{
    using QvoUserFileDetail::nameTaken;
    QFile from;
    if (!qvoOpenRegularFile(source, from, QIODevice::ReadOnly | QIODevice::Unbuffered, errorText)
        || nameTaken(target, errorText))
        return false;
    struct stat status = {};
    const mode_t permissions = ::fstat(from.handle(), &status) == 0 ? status.st_mode & 07777 : 0666;
    const QvoFileWriter copy = [&](QIODevice& to, QString* reason) {
        // The source's permissions whatever the umask, as a copy has them;
        // set before anything of the content is written.
        if (const auto* file = qobject_cast<QFileDevice*>(&to))
            ::fchmod(file->handle(), permissions);
        QByteArray piece(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 read = from.read(piece.data(), piece.size());
            if (read < 0) {
                *reason = from.errorString();
                return false;
            }
            if (read == 0)
                break;
            if (to.write(piece.constData(), read) != read)
                return false;
        }
        // Taken meanwhile: the file there stays.
        return !nameTaken(target, reason);
    };
    return qvoSaveFileWith(target, copy, errorText) == QvoSaveResult::Saved;
}

namespace QvoInputFileDetail
{
QString silenceText(bool pipe, bool received, int wait)
{
    const QString what = pipe ? QCoreApplication::translate("QvoInputFile", "named pipe")
                              : QCoreApplication::translate("QvoInputFile", "device");
    if (wait <= 0)
        return received ? QCoreApplication::translate("QvoInputFile", "the program writing into the %1 has not sent all of it")
                              .arg(what)
                        : QCoreApplication::translate("QvoInputFile", "no program writes into the %1").arg(what);
    return received ? QCoreApplication::translate("QvoInputFile", "the program writing into the %1 sent nothing for %2 s")
                          .arg(what)
                          .arg(wait / 1000)
                    : QCoreApplication::translate("QvoInputFile", "no program wrote into the %1 within %2 s")
                          .arg(what)
                          .arg(wait / 1000);
}

bool readSpecial(const QString& path, QByteArray* bytes, QString* errorText)
{
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK the open of a named pipe waits for its writer for
    // ever. A description of its own: a stream's shared one keeps its flags.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errorText)
            *errorText = qt_error_string(errno);
        return false;
    }
    struct stat status = {};
    const bool pipe = ::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode);
    const int wait = qvoPipeReaderWait();
    QDeadlineTimer deadline(wait);
    bool received = false;
    bool hungUp = false;
    bool told = false;
    QvoSignalWatch signal;
    QByteArray read;
    char block[65536];
    for (;;) {
        const ssize_t size = ::read(descriptor, block, sizeof block);
        if (size > 0) {
            if (read.size() > QvoMaxSpecialInput - size) {
                if (errorText)
                    *errorText = QCoreApplication::translate("QvoInputFile", "more than %1 MiB came from it")
                                     .arg(QvoMaxSpecialInput / (1024 * 1024));
                ::close(descriptor);
                return false;
            }
            read.append(block, int(size));
            received = true;
            // A writer that keeps sending is given time.
            deadline.setRemainingTime(wait);
            signal.moved();
            continue;
        }
        const int error = size < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        if (error != 0 && error != EAGAIN && error != EWOULDBLOCK) {
            if (errorText)
                *errorText = qt_error_string(error);
            ::close(descriptor);
            return false;
        }
        // A pipe reads as ended while no writer has it open: before its
        // writer came, that is no end yet. Once a writer came and went, or
        // once it sent something, it is.
        if (size == 0 && (received || hungUp || !pipe))
            break;
        if (!received && !told && wait > 0) {
            told = true;
            qvoSayOnStandardError(
                QCoreApplication::translate("QvoInputFile", "kelvo: waiting up to %1 s for a program to write into \"%2\"")
                    .arg(wait / 1000)
                    .arg(QDir::toNativeSeparators(path)));
        }
        // The signal's descriptor wakes the wait; the event loop takes the signal later.
        struct pollfd ready[2] = {{descriptor, POLLIN, 0}, {signal.descriptor(), POLLIN, 0}};
        const int events = ::poll(ready, 2, signal.sleepTime(int(deadline.remainingTime())));
        const bool ended = signal.ended();
        if (!ended && ((events < 0 && errno == EINTR) || (events >= 0 && ready[0].revents == 0 && !deadline.hasExpired())))
            continue;
        if (events <= 0 || ended) {
            const QString reason = ended ? QvoSignalWatch::text()
                : events < 0         ? qt_error_string(errno)
                                     : silenceText(pipe, received, wait);
            ::close(descriptor);
            // The wait said on standard error ends there too, whoever reports
            // the file that was not read.
            if (wait > 0)
                qvoSayOnStandardError(QCoreApplication::translate("QvoInputFile", "kelvo: \"%1\" is not read: %2")
                                       .arg(QDir::toNativeSeparators(path), reason));
            if (errorText)
                *errorText = reason;
            return false;
        }
        hungUp = hungUp || (ready[0].revents & POLLHUP);
    }
    ::close(descriptor);
    *bytes = read;
    return true;
}
} // namespace QvoInputFileDetail

bool qvoReadInputFile(const QString& path, QByteArray* bytes, QString* errorText)
{
    // A standard stream the program was started without reads as the empty
    // /dev/null put in its place: no input to take for a script.
    const int stream = qvoStreamDescriptor(path);
    const QString closed = stream >= 0 ? qvoClosedStreamText(stream) : QString();
    if (!closed.isEmpty()) {
        if (errorText)
            *errorText = closed;
        return false;
    }
    if (qvoIsSpecialFile(path))
        return QvoInputFileDetail::readSpecial(path, bytes, errorText);
    QFile file;
    if (!qvoOpenRegularFile(path, file, QIODevice::ReadOnly, errorText))
        return false;
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    return true;
}

bool qvoReadInputText(const QString& path, QString* text, QString* errorText)
{
    QByteArray bytes;
    if (!qvoReadInputFile(path, &bytes, errorText))
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    *text = QTextStream(&buffer).readAll();
    return true;
}
