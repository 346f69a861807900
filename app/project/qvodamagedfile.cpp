#include "qvodamagedfile.h"

#include "qvouserfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
const QString s_earlierTag = QStringLiteral(".earlier-");
} // namespace

QString qvoEarlierFilePrefix(const QString& name)
{
    return name + s_earlierTag;
}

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

namespace
{
// A number of the earlier files' names, of any length: its digits without
// leading zeros, a longer one being the larger. A name planted with more
// digits than a machine word holds still orders, so the rotation goes on.
QString numberOf(const QString& digits)
{
    int first = 0;
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

bool numberLess(const QString& a, const QString& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

QString nextNumber(QString number)
{
    for (int i = number.size() - 1; i >= 0; --i) {
        if (number.at(i) != QLatin1Char('9')) {
            number[i] = QChar(number.at(i).unicode() + 1);
            return number;
        }
        number[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + number;
}

// An earlier file as it lies beside the file: its order is that of when it
// was kept, by its sequence number. Files named by the local time alone,
// as before there were numbers, are older than every numbered one and
// ordered among themselves by their names.
struct EarlierFile
{
    bool numbered;
    QString sequence;
    QString stamp;
    QString number;
    QString name;
};

QVector<EarlierFile> earlierFiles(const QDir& folder, const QString& prefix)
{
    static const QRegularExpression numbered(QStringLiteral("^(\\d{6,})-\\d{8}T\\d{6}Z$"));
    static const QRegularExpression stamped(QStringLiteral("^(\\d{8}-\\d{6})(?:-(\\d+))?$"));
    QVector<EarlierFile> earlier;
    // A folder of such a name counts too: it cannot be removed, and says so.
    const QDir::Filters entries = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, entries)) {
        const QString tail = name.mid(prefix.size());
        QRegularExpressionMatch match = numbered.match(tail);
        if (match.hasMatch()) {
            earlier.append({true, numberOf(match.captured(1)), QString(), QString(), name});
            continue;
        }
        match = stamped.match(tail);
        if (match.hasMatch())
            earlier.append({false, QString(), match.captured(1),
                            match.captured(2).isEmpty() ? QStringLiteral("1") : numberOf(match.captured(2)), name});
    }
    std::sort(earlier.begin(), earlier.end(), [](const EarlierFile& a, const EarlierFile& b) {
        if (a.numbered != b.numbered)
            return b.numbered;
        if (a.numbered)
            return numberLess(a.sequence, b.sequence);
        return a.stamp != b.stamp ? a.stamp < b.stamp : numberLess(a.number, b.number);
    });
    return earlier;
}

// Also by a link that leads nowhere.
bool nameTaken(const QString& name)
{
    return QFileInfo::exists(name) || QFileInfo(name).isSymLink();
}

// A second name for the file: a hard link costs nothing and appears whole
// at once; where the file system makes none, a copy, which is written to a
// temporary file and takes its name only once whole. Fails when the name
// is taken.
bool makeSecondName(const QString& path, const QString& name, QString* errorText)
{
#ifdef Q_OS_UNIX
    if (::linkat(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(name).constData(),
                 AT_SYMLINK_FOLLOW)
        == 0)
        return true;
#endif
    return qvoCopyFile(path, name, errorText);
}
} // namespace

QString qvoKeepEarlierFile(const QString& path, QString* errorText)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + s_earlierTag;
    const QVector<EarlierFile> earlier = earlierFiles(folder, prefix);
    QString sequence =
        earlier.isEmpty() || !earlier.last().numbered ? QStringLiteral("1") : nextNumber(earlier.last().sequence);
    // The time says when to a person; the number alone orders the files, so
    // a clock set back or another time zone does not.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // Another program saving the same project may take a number meanwhile:
    // the next one is free.
    for (int attempt = 0; attempt < 100; ++attempt, sequence = nextNumber(sequence)) {
        const QString kept =
            folder.absoluteFilePath(prefix + QStringLiteral("%1-%2").arg(sequence.rightJustified(6, QLatin1Char('0')), stamp));
        if (nameTaken(kept))
            continue;
        if (makeSecondName(path, kept, errorText))
            return kept;
        if (!nameTaken(kept))
            return QString();
    }
    if (errorText)
        *errorText = QCoreApplication::translate("QvoWexProject", "no free name for it beside the file");
    return QString();
}

bool qvoGiveSecondName(const QString& path, const QString& name, QString* errorText)
{
    const QFileInfo target(name);
    const QString base = target.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + target.fileName();
    QString temporary;
    for (int attempt = 1; temporary.isEmpty() || nameTaken(temporary); ++attempt)
        temporary = base + QStringLiteral(".%1-%2.new").arg(QCoreApplication::applicationPid()).arg(attempt);
    if (!makeSecondName(path, temporary, errorText))
        return false;
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        == 0)
        return true;
    if (errorText)
        *errorText = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(temporary);
    return false;
}

QvoEarlierTrim qvoTrimEarlierFiles(const QString& path, int keep)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QVector<EarlierFile> earlier = earlierFiles(folder, target.fileName() + s_earlierTag);
    QvoEarlierTrim trim;
    for (int i = 0; i < earlier.size() - keep; ++i) {
        const QString name = folder.absoluteFilePath(earlier.at(i).name);
        QFile file(name);
        if (file.remove())
            trim.removed << name;
        else
            trim.notRemoved.append({name, file.errorString()});
    }
    return trim;
}
