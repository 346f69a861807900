#ifndef QVOINSTALLEDPROJECTS_H
#define QVOINSTALLEDPROJECTS_H

#include <QDir>
#include <QFileInfoList>
#include <QString>

// The default projects installed beside the program, below "ServerProjects"
// and "ClientProjects", from which new projects are copied, and the project
// details their catalogue files give.
class QvoInstalledProjects
{
public:
    static const QString ServerProjects;
    static const QString ClientProjects;

    // The program's directory; tests point it at a folder of their own.
    static QString programDirectory();
    static void setProgramDirectory(const QString& directory);

    // The installation folder of that name, or the program's directory
    // itself when there is no such folder.
    static QDir folderOrProgramDirectory(const QString& name);
    // Whether the path lies in either installation folder, as the file
    // system resolves it (letter case counts where the file system tells
    // names apart by it): nothing may be opened, created or written there.
    static bool containsPath(const QString& path);
    // The project folders of an installation folder in the order the file
    // system gives; none when it is missing. Links are not followed.
    static QFileInfoList projectFolders(const QString& name);

    // The "ProjectInfo" of the folder's "uaprofiles.xml": its profile and its
    // script version text ("-1" when absent). False when the file is
    // missing, cannot be opened (logged with the source), is no XML, or
    // names no profile.
    static bool readProjectInfo(const QDir& dir, const QString& source, QString& profile, QString& scriptVersion);
};

#endif // QVOINSTALLEDPROJECTS_H
