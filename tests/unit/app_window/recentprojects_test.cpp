/*
 * Checks the list of recent projects by the order of its paths, newest first. The helpers turn
 * plain paths into ProjectInfo entries and back, so a test can state a list before and after add()
 * or remove(). The other two tests go through QSettings ini files in a temporary directory, one
 * filled by hand and one by write().
 */
#include "qvorecentprojects.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
ProjectInfo project(const QString& path)
{
    ProjectInfo info;
    info.projectFile = path;
    return info;
}

QStringList paths(const QvoRecentProjects& recent)
{
    QStringList result;
    for (const ProjectInfo& info : recent.list())
        result << info.projectFile;
    return result;
}

// Adds from the last path to the first, since add() puts its project in front; the finished list
// then reads as given.
QvoRecentProjects listOf(const QStringList& newestFirst)
{
    QvoRecentProjects recent;
    for (int i = newestFirst.size() - 1; i >= 0; --i)
        recent.add(project(newestFirst.at(i)));
    return recent;
}
} // namespace

TEST(RecentProjects, AddingFollowsTheListRules)
{
    const struct
    {
        const char* name;
        QStringList before;
        const char* added;
        QStringList after;
    } cases[] = {
        {"first project", {}, "a", {"a"}},
        {"new project goes first", {"a", "b"}, "c", {"c", "a", "b"}},
        {"a full list drops its last entry", {"a", "b", "c", "d", "e"}, "f", {"f", "a", "b", "c", "d"}},
        {"reopening moves to the front and drops nothing", {"a", "b", "c", "d", "e"}, "c", {"c", "a", "b", "d", "e"}},
        {"paths are compared exactly", {"/p/A.zel.xml"}, "/p/a.zel.xml", {"/p/a.zel.xml", "/p/A.zel.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvoRecentProjects recent = listOf(c.before);
        recent.add(project(QLatin1String(c.added)));
        EXPECT_EQ(paths(recent), c.after);
    }
}

TEST(RecentProjects, ALongListFromTheFileLosesOnlyItsLastEntry)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    settings.beginGroup("RecentProjects");
    settings.beginWriteArray("ProjectList");
    // The two empty paths are skipped on reading, so nine stored entries give a list of seven.
    const QStringList stored{"p1", "", "p2", "p3", "", "p4", "p5", "p6", "p7"};
    for (int i = 0; i < stored.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("ProjectFilePath", stored.at(i));
    }
    settings.endArray();
    settings.endGroup();

    QvoRecentProjects recent;
    recent.read(settings);
    EXPECT_EQ(paths(recent), (QStringList{"p1", "p2", "p3", "p4", "p5", "p6", "p7"}));
    for (const ProjectInfo& info : recent.list())
        EXPECT_TRUE(info.selectionFile.isEmpty() && info.isServer && info.keepClientTrace);

    // A list read with seven entries is not cut to the five that add() otherwise keeps: one goes
    // in, "p7" drops out, and seven remain.
    recent.add(project("new"));
    EXPECT_EQ(paths(recent), (QStringList{"new", "p1", "p2", "p3", "p4", "p5", "p6"}));
    recent.add(project("p3"));
    EXPECT_EQ(paths(recent), (QStringList{"p3", "new", "p1", "p2", "p4", "p5", "p6"}));
}

TEST(RecentProjects, RemovingAndWritingBack)
{
    QvoRecentProjects recent = listOf({"a", "b", "a2"});
    recent.remove(project("b"));
    recent.remove(project("missing"));
    EXPECT_EQ(paths(recent), (QStringList{"a", "a2"}));

    QTemporaryDir dir;
    {
        // The inner scope destroys this QSettings, which flushes it to the file before the second
        // one reads.
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        recent.write(settings);
    }
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    QvoRecentProjects reread;
    reread.read(settings);
    EXPECT_EQ(paths(reread), (QStringList{"a", "a2"}));

    // An emptied list leaves nothing behind to read.
    QvoRecentProjects empty;
    empty.write(settings);
    // reread still holds "a" and "a2" here, so read() has to replace its list rather than append.
    reread.read(settings);
    EXPECT_TRUE(reread.list().isEmpty());
}
