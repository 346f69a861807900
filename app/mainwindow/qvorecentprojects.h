#ifndef QVORECENTPROJECTS_H
#define QVORECENTPROJECTS_H

#include "projectinfo.h"

#include <QList>

class QSettings;

// The recently opened projects, newest first. Two entries are the same
// project when their project file paths are equal as written.
class QvoRecentProjects
{
public:
    // Entries the File menu shows; the list itself may hold more.
    static constexpr int MenuEntries = 5;

    const QList<ProjectInfo>& list() const { return m_projects; }

    // Puts the project first: a listed one moves to the front, a new one
    // drops the last entry once the list holds five or more.
    void add(const ProjectInfo& info);
    // Takes the first entry of the same project out.
    void remove(const ProjectInfo& info);

    // Group "RecentProjects", array "ProjectList", key "ProjectFilePath";
    // empty paths are skipped both ways.
    void read(QSettings& settings);
    void write(QSettings& settings) const;

private:
    int indexOf(const ProjectInfo& info) const;

    QList<ProjectInfo> m_projects;
};

#endif // QVORECENTPROJECTS_H
