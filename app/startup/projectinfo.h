#ifndef PROJECTINFO_H
#define PROJECTINFO_H

#include <QString>
#include <QStringList>

// Describes a project to open and, from the command line, an unattended run of
// it. A plain value: copies carry every field.
class ProjectInfo
{
public:
    ProjectInfo();

    // The selection and results files sit beside the project file: its last
    // seven characters ("zel.xml") give way to "selection.xml" / "results.xml".
    void buildSelectionFilePath();
    void buildResultFilePath();
    // The folder that holds the project file.
    void buildProjectDir();

    QString selectionFile;
    QString projectFile;
    QString resultFile;
    QString projectDir;
    QStringList scriptFiles;
    bool close;
    bool isServer;
    bool autorun;
    bool hidden;
    bool keepClientTrace;
    // The selection file was named on the command line (-l): it is only read.
    bool selectionIsInput;
    int testResult;
};

#endif // PROJECTINFO_H
