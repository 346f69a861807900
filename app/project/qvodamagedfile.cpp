#include "qvodamagedfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
const QString s_earlierTag = QStringLiteral(".earlier-");
} // namespace

QString qvoFreeTimestampedPath(const QString& base)
{
    const QString stamped = base + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString free = stamped;
    for (int attempt = 2; QFileInfo::exists(free) || QFileInfo(free).isSymLink(); ++attempt)
        free = stamped + QLatin1Char('-') + QString::number(attempt);
    return free;
}

QString qvoKeepDamagedFile(const QString& path, QString* errorText)
{
    // The file a link leads to is kept aside, never the link: it stays, and
    // leads to the new file the save writes where the old one was.
    QFileInfo target(path);
    for (int links = 0; links < 40 && target.isSymLink(); ++links)
        target.setFile(target.symLinkTarget());
    const QString resolved = target.isSymLink() ? path : target.filePath();
    const QString kept = qvoFreeTimestampedPath(resolved + QStringLiteral(".damaged-"));
    QFile file(resolved);
    if (!file.rename(kept)) {
        if (errorText)
            *errorText = file.errorString();
        return QString();
    }
    return kept;
}

QString qvoKeepEarlierFile(const QString& path, QString* errorText)
{
    const QString kept = qvoFreeTimestampedPath(path + s_earlierTag);
#ifdef Q_OS_UNIX
    // A second name for the file costs nothing and appears whole at once.
    if (::linkat(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(kept).constData(),
                 AT_SYMLINK_FOLLOW)
        == 0)
        return kept;
#endif
    // Where the file system makes no link: a copy, which is written to a
    // temporary file and takes its name only once whole.
    QFile file(path);
    if (!file.copy(kept)) {
        if (errorText)
            *errorText = file.errorString();
        return QString();
    }
    return kept;
}

QStringList qvoTrimEarlierFiles(const QString& path, int keep)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + s_earlierTag;
    // Only the names this program gives, in the order it gave them: by time,
    // then by the number added within one second.
    static const QRegularExpression stamp(QStringLiteral("^(\\d{8}-\\d{6})(?:-(\\d+))?$"));
    struct Earlier
    {
        QString time;
        qint64 number;
        QString name;
    };
    QVector<Earlier> earlier;
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = stamp.match(name.mid(prefix.size()));
        if (match.hasMatch())
            earlier.append({match.captured(1), match.captured(2).isEmpty() ? 1 : match.captured(2).toLongLong(), name});
    }
    std::sort(earlier.begin(), earlier.end(), [](const Earlier& a, const Earlier& b) {
        return a.time != b.time ? a.time < b.time : a.number < b.number;
    });
    QStringList removed;
    for (int i = 0; i < earlier.size() - keep; ++i) {
        const QString file = folder.absoluteFilePath(earlier.at(i).name);
        if (QFile::remove(file))
            removed << file;
    }
    return removed;
}
