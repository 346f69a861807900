#include "qvodamagedfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

QString qvoFreeTimestampedPath(const QString& base)
{
    const QString stamped = base + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString free = stamped;
    for (int attempt = 2; QFileInfo::exists(free) || QFileInfo(free).isSymLink(); ++attempt)
        free = stamped + QLatin1Char('-') + QString::number(attempt);
    return free;
}

namespace
{
QString keepAside(const QString& path, const QString& tag, QString* errorText)
{
    const QString kept = qvoFreeTimestampedPath(path + tag);
    QFile file(path);
    if (!file.rename(kept)) {
        if (errorText)
            *errorText = file.errorString();
        return QString();
    }
    return kept;
}
} // namespace

QString qvoKeepDamagedFile(const QString& path, QString* errorText)
{
    return keepAside(path, QStringLiteral(".damaged-"), errorText);
}

QString qvoKeepEarlierFile(const QString& path, QString* errorText)
{
    return keepAside(path, QStringLiteral(".earlier-"), errorText);
}
