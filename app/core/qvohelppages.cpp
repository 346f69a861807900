#include "qvohelppages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>

namespace
{
QString s_strFolder;
} // namespace

QString QvoHelpPages::folder()
{
    if (!s_strFolder.isEmpty())
        return s_strFolder;
    QDir directory(QCoreApplication::applicationDirPath());
    directory.cd(QStringLiteral("help"));
    return directory.absolutePath();
}

void QvoHelpPages::setFolder(const QString& folder)
{
    s_strFolder = folder;
}

QUrl QvoHelpPages::url(const QString& page)
{
    const QUrl given(page);
    if (!given.scheme().isEmpty())
        return given;
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(folder()).absoluteFilePath(page)));
}

bool QvoHelpPages::open(const QString& page)
{
    return QDesktopServices::openUrl(url(page));
}
