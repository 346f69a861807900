/*
 * Finds the projects kept in two folders of the program directory, tells whether a path lies in
 * one of them, and reads a project's profile and script version from its XML file. Each lookup
 * starts from programDirectory(), so a directory set by setProgramDirectory() counts for all later
 * calls in the process. Nothing is cached: folders and files are read anew each time.
 */
#include "qvoinstalledprojects.h"

#include "qvoapplicationinterface.h"
#include "qvosamefile.h"
#include "qvoxmlsupport.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace
{
// Created on first use, so it is ready even for calls made while other static objects are being
// set up.
QString& programDirectoryOverride()
{
    static QString directory;
    return directory;
}
} // namespace

const QString QvoInstalledProjects::ServerProjects = QStringLiteral("ServerProjects");
const QString QvoInstalledProjects::ClientProjects = QStringLiteral("ClientProjects");

QString QvoInstalledProjects::programDirectory()
{
    const QString& directory = programDirectoryOverride();
    return directory.isEmpty() ? QCoreApplication::applicationDirPath() : directory;
}

void QvoInstalledProjects::setProgramDirectory(const QString& directory)
{
    programDirectoryOverride() = directory;
}

QDir QvoInstalledProjects::folderOrProgramDirectory(const QString& name)
{
    QDir folder(programDirectory());
    // A failed cd() leaves the QDir where it was, which is how a missing folder yields the program
    // directory.
    folder.cd(name);
    return folder;
}

bool QvoInstalledProjects::containsPath(const QString& path)
{
    // As the file system resolves the path: "a/./b", "a/x/../b" and a linked
    // folder all lead to the same files, while "serverprojects" beside
    // "ServerProjects" is a folder of its own where letter case counts.
    for (const QString& name : {ServerProjects, ClientProjects}) {
        if (qvoLiesIn(path, folderOrProgramDirectory(name).absolutePath()))
            return true;
    }
    return false;
}

QFileInfoList QvoInstalledProjects::projectFolders(const QString& name)
{
    QDir folder(programDirectory());
    // Without this return, a missing folder would list the program directory's own subfolders as
    // projects.
    if (!folder.cd(name))
        return QFileInfoList();
    return folder.entryInfoList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
}

bool QvoInstalledProjects::readProjectInfo(const QDir& dir, const QString& source, QString& profile, QString& scriptVersion)
{
    QFile file(dir.absoluteFilePath(QStringLiteral("uaprofiles.xml")));
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qvoLog(Error, QCoreApplication::translate("QvoMainWindow", "Cannot open file %1").arg(file.fileName()), source);
        return false;
    }
    QDomDocument document;
    if (!qvoParseBoundedXml(document, file.readAll()))
        return false;
    const QDomElement info =
        document.firstChildElement(QStringLiteral("UaProfiles")).firstChildElement(QStringLiteral("ProjectInfo"));
    const QString name = info.attribute(QStringLiteral("ProjectProfile"));
    // A missing element gives an empty attribute too, so this one check covers both. The output
    // arguments are written only after it and keep their values on failure.
    if (name.isEmpty())
        return false;
    profile = name;
    scriptVersion = info.attribute(QStringLiteral("ScriptVersion"), QStringLiteral("-1"));
    return true;
}
