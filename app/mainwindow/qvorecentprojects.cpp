/*
 * Keeps the recently opened projects in memory and copies them to and from QSettings. The list is
 * loaded with read(), changed by add() and remove(), and stored with write(); changes reach the
 * settings only through that last call.
 */
#include "qvorecentprojects.h"

#include <QSettings>

namespace
{
const QString s_group = QStringLiteral("RecentProjects");
const QString s_array = QStringLiteral("ProjectList");
const QString s_key = QStringLiteral("ProjectFilePath");
} // namespace

int QvoRecentProjects::indexOf(const ProjectInfo& info) const
{
    for (int i = 0; i < m_projects.size(); ++i) {
        if (m_projects.at(i).projectFile == info.projectFile)
            return i;
    }
    return -1;
}

void QvoRecentProjects::add(const ProjectInfo& info)
{
    const int index = indexOf(info);
    // Removing the old entry first avoids a duplicate. With five entries, a new project drops the
    // fifth and goes in front, leaving five; moving a listed one leaves the length alone.
    if (index >= 0)
        m_projects.removeAt(index);
    else if (m_projects.size() > MenuEntries - 1)
        m_projects.removeLast();
    m_projects.prepend(info);
}

void QvoRecentProjects::remove(const ProjectInfo& info)
{
    const int index = indexOf(info);
    if (index >= 0)
        m_projects.removeAt(index);
}

void QvoRecentProjects::read(QSettings& settings)
{
    m_projects.clear();
    settings.beginGroup(s_group);
    const int size = settings.beginReadArray(s_array);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        ProjectInfo info;
        info.projectFile = settings.value(s_key).toString();
        // Appended rather than passed to add(), which would reverse the stored order.
        if (!info.projectFile.isEmpty())
            m_projects.append(info);
    }
    settings.endArray();
    settings.endGroup();
}

void QvoRecentProjects::write(QSettings& settings) const
{
    settings.beginGroup(s_group);
    settings.beginWriteArray(s_array);
    for (int i = 0; i < m_projects.size(); ++i) {
        if (m_projects.at(i).projectFile.isEmpty())
            continue;
        settings.setArrayIndex(i);
        settings.setValue(s_key, m_projects.at(i).projectFile);
    }
    settings.endArray();
    settings.endGroup();
}
