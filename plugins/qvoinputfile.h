#ifndef QVOINPUTFILE_H
#define QVOINPUTFILE_H

// Reading a file the program takes as input (a script, a selection) that
// may be a named pipe, a device or a stream. Shared by the program and the
// storage engines, which are built apart.

#include "qvosavefile.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// The most a pipe or device is read of: one that never ends (a writer that
// sends on and on, /dev/zero) fails here rather than take all memory.
constexpr int QvoMaxSpecialInput = 256 * 1024 * 1024;

namespace QvoInputFileDetail
{
// Why a pipe gave up: nothing came from its writer in time.
inline QString silenceText(bool pipe, bool received, int wait)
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

// A file that is not a regular one, read as it comes. Its writer may come
// late or go still: each wait for it lasts at most qvoPipeReaderWait(), and
// the first is said on standard error, as for a pipe written.
inline bool readSpecial(const QString& path, QByteArray* bytes, QString* errorText)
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
        struct pollfd ready = {descriptor, POLLIN, 0};
        const int events = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (events < 0 && errno == EINTR)
            continue;
        if (events <= 0) {
            const QString reason = events < 0 ? qt_error_string(errno) : silenceText(pipe, received, wait);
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
        hungUp = hungUp || (ready.revents & POLLHUP);
    }
    ::close(descriptor);
    *bytes = read;
    return true;
}
} // namespace QvoInputFileDetail

// The whole content of the file at path; false with the reason when it does
// not open or cannot be read whole. A named pipe, device or stream (see
// qvoIsSpecialFile) is read as its writer sends it, never waited for longer
// than qvoPipeReaderWait() at a time: a window someone sees takes only what
// is there at once, an unattended run gives a writer that is late or goes
// still 10 s, then gives up on the file.
inline bool qvoReadInputFile(const QString& path, QByteArray* bytes, QString* errorText = nullptr)
{
    if (qvoIsSpecialFile(path))
        return QvoInputFileDetail::readSpecial(path, bytes, errorText);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    return true;
}

// The file read as above, as text the way a text stream reads a file opened
// as text: in the locale's encoding unless a byte-order mark says otherwise,
// line ends as "\n".
inline bool qvoReadInputText(const QString& path, QString* text, QString* errorText = nullptr)
{
    QByteArray bytes;
    if (!qvoReadInputFile(path, &bytes, errorText))
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    *text = QTextStream(&buffer).readAll();
    return true;
}

#endif // QVOINPUTFILE_H
