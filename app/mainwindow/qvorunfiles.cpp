#include "qvorunfiles.h"

#include "qvoinstalledprojects.h"
#include "qvosavefile.h"
#include "qvosamefile.h"
#include "qvowexproject.h"

#include <QDir>
#include <QFileInfo>

namespace
{
QString installedRefusal(const QString& path)
{
    return QvoRunFiles::tr("\"%1\" lies in the installed projects, which are never written. Copy the project to a "
                           "folder of your own, or make one with File > New Project, and run that.")
        .arg(QDir::toNativeSeparators(path));
}
} // namespace

QString QvoRunFiles::projectRefusal(const ProjectInfo& info)
{
    // The installed projects are where new projects come from: a run there
    // would leave its key, certificate and results in every later copy.
    for (const QString& path : {info.projectFile, info.resultFile}) {
        if (QvoInstalledProjects::containsPath(path))
            return installedRefusal(path);
    }
    return refusal(info, info.resultFile, false);
}

QString QvoRunFiles::outputRefusal(const ProjectInfo& info, const QString& path)
{
    if (QvoInstalledProjects::containsPath(path))
        return installedRefusal(path);
    return refusal(info, path, true);
}

QString QvoRunFiles::roleInRun(const ProjectInfo& info, const QString& path, bool output)
{
    if (info.projectFile.isEmpty())
        return QString();
    const QString role = QvoWexProject::ownFileRole(info.projectFile, path);
    if (!role.isEmpty())
        return role;
    if (qvoIsSameFile(path, info.selectionFile))
        return tr("its selection file");
    if (output && qvoIsSameFile(path, info.resultFile))
        return tr("its results file");
    const QDir projectDirectory = QFileInfo(info.projectFile).absoluteDir();
    for (const QString& script : info.scriptFiles) {
        if (qvoIsSameFile(path, QDir::isRelativePath(script) ? projectDirectory.absoluteFilePath(script) : script))
            return tr("a script this run reads");
    }
    return QString();
}

QString QvoRunFiles::refusal(const ProjectInfo& info, const QString& path, bool output)
{
    // A device or a pipe (/dev/null, /dev/stdout) is written in place and
    // holds nothing that a write could replace: it may take the results and
    // Script Output both, whatever else leads to it.
    if (qvoIsSpecialFile(path))
        return QString();
    const QString role = roleInRun(info, path, output);
    if (role.isEmpty())
        return QString();
    // The results file beside the project is no option that was given.
    ProjectInfo derived = info;
    derived.buildResultFilePath();
    const QString file = output ? tr("Script Output file (-o)")
        : derived.resultFile == info.resultFile ? tr("results file")
                                                : tr("results file (-r)");
    return tr("The %1 \"%2\" belongs to the project \"%3\": it is %4. Nothing was run and nothing was written; "
              "name a file of its own.")
        .arg(file, QDir::toNativeSeparators(path), QDir::toNativeSeparators(info.projectFile), role);
}
