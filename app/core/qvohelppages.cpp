/*
 * Turns a page name into a URL and hands it to the desktop. open() goes through url(), which
 * resolves names against folder(), so a folder set with setFolder() applies from the next call on.
 */
#include "qvohelppages.h"

#include "qvoapplicationinterface.h"
#include "qvoinstalledprojects.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>

namespace
{
QString s_strFolder;
} // namespace

QString QvoHelpPages::folder()
{
    // A set folder is used without checking that it exists.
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
    // A page's "#anchor" stays an anchor, not part of the file name.
    const int hash = page.indexOf(QLatin1Char('#'));
    // For "a.html#top" the hash is at 6: "a.html" becomes the path and "top" the fragment. Without
    // a hash, left(-1) returns the whole name.
    QUrl local = QUrl::fromLocalFile(QDir::cleanPath(QDir(folder()).absoluteFilePath(page.left(hash))));
    if (hash >= 0)
        local.setFragment(page.mid(hash + 1));
    return local;
}

bool QvoHelpPages::open(const QString& page)
{
    const QUrl address = url(page);
    if (QDesktopServices::openUrl(address))
        return true;
    // Without a desktop browser nothing else would tell the user.
    const QString shown = address.isLocalFile() ? address.toLocalFile() : address.toString();
    qvoLog(Warning,
           QCoreApplication::translate("QvoHelpPages", "No viewer could open the help page %1").arg(shown),
           QStringLiteral("Help"));
    return false;
}
