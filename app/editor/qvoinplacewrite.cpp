#include "qvoinplacewrite.h"

#include "qvouserfile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString keptText(const QString& reason)
{
    return QCoreApplication::translate("QvoInPlaceWrite", "%1; the file keeps its old text").arg(reason);
}

// The whole of data at the start of the file, cut to its length and on
// disk; 0 or the system's error number.
int putBytes(int fd, const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t written = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += written;
    }
    if (::ftruncate(fd, off_t(data.size())) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}
} // namespace

bool qvoWriteInPlace(const QString& path, const QByteArray& data, QString* errorText)
{
    QFile file;
    if (!qvoOpenRegularFile(path, file, QIODevice::ReadWrite | QIODevice::Unbuffered, errorText))
        return false;
    // Kept to put back: the file itself is the only copy.
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *errorText = file.errorString();
        return false;
    }
    const int fd = file.handle();
    if (data.size() > old.size()) {
        const int claimed = ::posix_fallocate(fd, 0, off_t(data.size()));
        // A file system without reserved room still takes the write below.
        if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) {
            *errorText = keptText(systemError(claimed));
            return false;
        }
    }
    const int failed = putBytes(fd, data);
    if (failed == 0)
        return true;
    // The old bytes fit in the room they had.
    const int notRestored = putBytes(fd, old);
    *errorText = notRestored == 0
                     ? keptText(systemError(failed))
                     : QCoreApplication::translate("QvoInPlaceWrite",
                                                   "%1; its old text could not be put back (%2), so the file may be "
                                                   "damaged")
                           .arg(systemError(failed), systemError(notRestored));
    return false;
}
