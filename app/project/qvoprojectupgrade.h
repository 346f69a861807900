#ifndef QVOPROJECTUPGRADE_H
#define QVOPROJECTUPGRADE_H

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

class QvoWexProject;

// Brings the scripts and library of a project folder up to those of the
// installed default project of its profile, keeping the user's work: the
// user's own conformance units, the values of the settings the new project
// still has, the selection, and every file of "library" and "maintree" that
// the installed project does not have (hidden files included). Links are
// kept as links, never followed. The whole project is first copied into a
// backup folder inside the project folder, which stays for the user to
// remove; a failure after that puts the project back as it was.
class QvoProjectUpgrade
{
    Q_DECLARE_TR_FUNCTIONS(QvoProjectUpgrade)

public:
    using Progress = std::function<void(const QString& line)>;

    // projectFile: the project's settings file, in the project folder;
    // installedPath: the folder of the installed default project.
    QvoProjectUpgrade(const QString& projectFile, const QString& installedPath);

    // The upgrade; each step is reported to progress as it starts. False,
    // with failure() saying what failed and what became of the project,
    // when the project was not upgraded.
    bool run(const Progress& progress);

    QString failure() const { return m_strFailure; }
    // The folder that holds the project as it was; empty when none was kept.
    QString backupPath() const { return m_strBackup; }
    // Paths relative to the project folder: the user's files that the
    // installed project does not have, put back after the copy; and the
    // user's files that differed from the installed ones and were replaced.
    QStringList keptFiles() const { return m_lstKept; }
    QStringList replacedFiles() const { return m_lstReplaced; }

    // The prefix of every backup folder's name.
    static QString backupFolderPrefix();

private:
    bool fail(const QString& what);
    bool abandon(const QString& what);
    bool restore(const QString& what);
    bool makeBackup();
    bool replaceByInstalled();
    void putBackUserFiles();
    bool finishProject(const QString& unitsExport, const QvoWexProject& former);
    void report(const QString& line);
    QString describe(const QString& entry) const;

    QString m_strProjectFile;
    QString m_strProjectDir;
    QString m_strInstalledPath;
    QString m_strBackup;
    QString m_strFailure;
    QStringList m_lstKept;
    QStringList m_lstReplaced;
    Progress m_progress;
};

#endif // QVOPROJECTUPGRADE_H
