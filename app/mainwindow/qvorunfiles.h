#ifndef QVORUNFILES_H
#define QVORUNFILES_H

#include "projectinfo.h"

#include <QCoreApplication>
#include <QString>

// The files a run of the command line writes besides the project's own:
// the results file (-r) and the Script Output file (-o). Neither may be a
// file the project or the run reads, and nothing lies in the installed
// projects: such a run is refused before anything is read or written. Every
// Save as... is held to the same files.
class QvoRunFiles
{
    Q_DECLARE_TR_FUNCTIONS(QvoRunFiles)

public:
    // Why the project of info must not be run unattended: it lies in the
    // installed projects, or its results file is refused. Empty when it may.
    static QString projectRefusal(const ProjectInfo& info);
    // Why Script Output must not be written to path; empty when it may.
    static QString outputRefusal(const ProjectInfo& info, const QString& path);
    // Why a Save as... (the Trace log, the client trace, a selection, an
    // export) must not write path: it lies in the installed projects, or it
    // is one of the files the project of info or its run reads or keeps, as
    // for the Script Output file. Empty when it may.
    static QString saveRefusal(const ProjectInfo& info, const QString& path);

private:
    // What path is to the project and the run; empty when it is a file of
    // its own. The results file counts for the Script Output file only.
    static QString roleInRun(const ProjectInfo& info, const QString& path, bool output);
    static QString refusal(const ProjectInfo& info, const QString& path, bool output);
};

#endif // QVORUNFILES_H
