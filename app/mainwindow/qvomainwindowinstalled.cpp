// Installed default projects: their details, the search for the one of a
// profile, the check for newer test scripts, and the folder utilities that
// copy and remove project trees.
#include "qvomainwindow.h"

#include "qvoinstalledprojects.h"
#include "qvoremovedirectory.h"
#include "qvouserfile.h"
#include "qvowexproject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace
{
// Whether an entry, by its path relative to the top of the copy, is left out.
using SkipEntry = std::function<bool(const QString& relativePath, bool isDir)>;

bool copyTree(const QDir& target, const QDir& source, bool overwrite, const QString& relative, const SkipEntry& skip)
{
    if (!target.exists() || !source.exists())
        return false;
    bool result = true;
    const QString targetPath = QFileInfo(target.absolutePath()).canonicalFilePath();
    const QFileInfoList entries = source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString entryPath = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        if (skip && skip(entryPath, entry.isDir()))
            continue;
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
            if (!copyTree(QDir(target.absoluteFilePath(name)), QDir(entry.absoluteFilePath()), overwrite, entryPath, skip))
                result = false;
            continue;
        }
        const QString copy = target.absoluteFilePath(name);
        if (overwrite)
            QFile::remove(copy);
        if (!qvoCopyFile(entry.absoluteFilePath(), copy))
            result = false;
    }
    return result;
}
} // namespace

bool QvoMainWindow::copyDirectory(const QDir& target, const QDir& source, bool overwrite)
{
    return copyTree(target, source, overwrite, QString(), SkipEntry());
}

bool QvoMainWindow::copyNewProject(const QDir& target, const QDir& source)
{
    return copyTree(target, source, false, QString(), [](const QString& relativePath, bool isDir) {
        if (isDir)
            return relativePath.compare(QLatin1String("PKI/own"), Qt::CaseInsensitive) == 0;
        return !relativePath.contains(QLatin1Char('/')) && relativePath.contains(QLatin1String(".results.xml"));
    });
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
