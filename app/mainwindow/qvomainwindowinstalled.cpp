// Installed default projects: their details, the search for the one of a
// profile, the check for newer test scripts, and the folder utilities that
// copy and remove project trees.
#include "qvomainwindow.h"

#include "qvoinstalledprojects.h"
#include "qvoremovedirectory.h"
#include "qvowexproject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool QvoMainWindow::copyDirectory(const QDir& target, const QDir& source, bool overwrite)
{
    if (!target.exists() || !source.exists())
        return false;
    bool result = true;
    const QString targetPath = QFileInfo(target.absolutePath()).canonicalFilePath();
    const QFileInfoList entries = source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            // A linked folder is not followed (it could lead anywhere or back
            // up the tree), and a target inside the source is not copied into
            // itself: either would never end.
            if (entry.isSymLink() || entry.canonicalFilePath() == targetPath)
                continue;
            if (!target.exists(name) && !target.mkdir(name)) {
                result = false;
                continue;
            }
            if (!copyDirectory(QDir(target.absoluteFilePath(name)), QDir(entry.absoluteFilePath()), overwrite))
                result = false;
            continue;
        }
        const QString copy = target.absoluteFilePath(name);
        if (overwrite)
            QFile::remove(copy);
        if (!QFile::copy(entry.absoluteFilePath(), copy))
            result = false;
    }
    return result;
}

bool QvoMainWindow::removeDirectory(QDir& dir)
{
    return qvoRemoveDirectory(dir);
}

bool QvoMainWindow::getProjectDetails(const QDir& dir, QString& profile, int& scriptVersion)
{
    QString name;
    QString versionText;
    if (!QvoInstalledProjects::readProjectInfo(dir, QStringLiteral("QvoMainWindow::getProjectDetails"), name, versionText))
        return false;
    // Text that is no number reads as 0.
    const int version = versionText.toInt(nullptr, 10);
    if (version < 0)
        return false;
    profile = name;
    scriptVersion = version;
    return true;
}

bool QvoMainWindow::getInstalledProjectVersion(bool isServer, const QString& profile, int& version, QString& path)
{
    const QString folder = isServer ? QvoInstalledProjects::ServerProjects : QvoInstalledProjects::ClientProjects;
    for (const QFileInfo& entry : QvoInstalledProjects::projectFolders(folder)) {
        QString installedProfile;
        int installedVersion = 0;
        if (getProjectDetails(QDir(entry.absoluteFilePath()), installedProfile, installedVersion) && installedProfile == profile) {
            version = installedVersion;
            path = entry.absoluteFilePath();
            return true;
        }
    }
    return false;
}

bool QvoMainWindow::checkUpdateAvailable(const QvoWexProject& project, bool& newer, QString& path)
{
    if (project.projectProfile().isEmpty())
        return false;
    int installedVersion = 0;
    QString installedPath;
    if (!getInstalledProjectVersion(m_projectInfo.isServer, project.projectProfile(), installedVersion, installedPath))
        return false;
    newer = project.scriptVersion() < installedVersion;
    if (newer)
        path = installedPath;
    return true;
}
