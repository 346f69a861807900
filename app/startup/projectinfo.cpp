#include "projectinfo.h"

#include <QFileInfo>

namespace
{
// Replaces the project file's "zel.xml" ending by another; a shorter name loses
// all of its characters.
QString derivedPath(const QString& projectFile, const QString& ending)
{
    QString path = projectFile;
    path.chop(7);
    return path + ending;
}
} // namespace

ProjectInfo::ProjectInfo()
    : close(false)
    , isServer(true)
    , autorun(false)
    , hidden(false)
    , keepClientTrace(true)
    , selectionIsInput(false)
    , testResult(0)
{
}

void ProjectInfo::buildSelectionFilePath()
{
    selectionFile = derivedPath(projectFile, QStringLiteral("selection.xml"));
}

void ProjectInfo::buildResultFilePath()
{
    resultFile = derivedPath(projectFile, QStringLiteral("results.xml"));
}

void ProjectInfo::buildProjectDir()
{
    projectDir = QFileInfo(projectFile).absolutePath();
}
