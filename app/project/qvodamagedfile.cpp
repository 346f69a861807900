#include "qvodamagedfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

QString qvoKeepDamagedFile(const QString& path, QString* errorText)
{
    const QString base = path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = base;
    // Two damaged reads within one second must not meet under one name.
    for (int attempt = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++attempt)
        kept = base + QLatin1Char('-') + QString::number(attempt);
    QFile file(path);
    if (!file.rename(kept)) {
        if (errorText)
            *errorText = file.errorString();
        return QString();
    }
    return kept;
}
