#include "qvohelppages.h"

#include "qvoinstalledprojects.h"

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
    return QvoInstalledProjects::folderOrProgramDirectory(QStringLiteral("help")).absolutePath();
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
    // The text is put together as it is, so a page's "#anchor" stays an
    // anchor.
    return QUrl(QStringLiteral("file:///") + QDir::cleanPath(QDir(folder()).absoluteFilePath(page)));
}

bool QvoHelpPages::open(const QString& page)
{
    return QDesktopServices::openUrl(url(page));
}
