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

QString QvoRunFiles::saveRefusal(const ProjectInfo& info, const QString& path)
{
    if (QvoInstalledProjects::containsPath(path))
        return tr("it lies in the installed projects, which are never written. Nothing was written; choose a file "
                  "of your own.");
    // Written as Script Output is: into none of the files the project or
    // its run reads or keeps.
    const QString role = roleInRun(info, path, true);
    if (role.isEmpty())
        return QString();
    return tr("it belongs to the project \"%1\": it is %2. Nothing was written; choose a file of its own.")
        .arg(QDir::toNativeSeparators(info.projectFile), role);
}

QString QvoRunFiles::roleInRun(const ProjectInfo& info, const QString& path, bool output)
{
    if (info.projectFile.isEmpty())
        return QString();
    // Whatever leads to them, a stream the shell opened onto one of them
    // too: compared by what the path leads to.
    const QString role = QvoWexProject::ownFileRole(info.projectFile, path);
    if (!role.isEmpty())
        return role;
    // A pipe, a socket, a terminal or another device holds no file that a
    // write could replace: the selection, the scripts, the results and
    // Script Output may all come from or go to the same one (/dev/null,
    // the terminal).
    if (qvoLeadsToNoFile(path))
        return QString();
    // A selection read from elsewhere (-l) leaves the project's own one
    // holding what the user saved.
    ProjectInfo own = info;
    own.buildSelectionFilePath();
    for (const QString& selection : {info.selectionFile, own.selectionFile}) {
        if (qvoIsSameFile(path, selection))
            return tr("its selection file");
    }
    // Results written in place are never read back or replaced: Script
    // Output written in place beside them loses nothing of them
    // ("-r /dev/stdout -o /dev/stdout >> log").
    const bool bothInPlace = qvoIsSpecialFile(path) && qvoIsSpecialFile(info.resultFile);
    if (output && !bothInPlace && qvoIsSameFile(path, info.resultFile))
        return tr("its results file");
    // Results sent elsewhere (-r) leave the project's own results file
    // holding its earlier runs.
    own.buildResultFilePath();
    if (output && own.resultFile != info.resultFile && qvoIsSameFile(path, own.resultFile))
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
