/*
 * Runs command lines through processArguments and checks the ProjectInfo and ApplicationCfg it
 * fills. cases() builds the table: a row holds the arguments without the program name, whether the
 * line is accepted, and the fields that should come out. CommandLines puts a program name in
 * front, parses each row into fresh objects and compares fields only for accepted lines. The other
 * two tests cover flags set before the call, and the defaults and path builders of ProjectInfo
 * itself.
 */
#include "processarguments.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{
// Joins the text to the working directory without looking at the disk, so the files need not
// exist. The directory must not change between building the table and parsing.
QString cwd(const QString& relative)
{
    return QDir::current().absoluteFilePath(relative);
}

struct Expected
{
    bool autorun = false;
    bool close = false;
    bool hidden = false;
    // A new ProjectInfo starts with true here, so false means that a line with arguments but no
    // keep flag must clear it.
    bool keepClientTrace = false;
    QString projectFile;
    QString resultFile;
    QString selectionFile;
    QStringList scriptFiles;
    bool scriptOutput = false;
    QString scriptOutputPath;
};

struct Case
{
    const char* name;
    QStringList arguments;
    bool valid;
    Expected expected;
};

// Autorun is expected exactly when a project is given. The paths are taken as they stand, so a
// caller wraps in cwd() those that should come out absolute.
Expected withFiles(const QString& project, const QString& result, const QString& selection)
{
    Expected expected;
    expected.autorun = !project.isEmpty();
    expected.projectFile = project;
    expected.resultFile = result;
    expected.selectionFile = selection;
    return expected;
}

QList<Case> cases()
{
    QList<Case> list;
    {
        Expected e = withFiles(QString(), QStringLiteral("results.xml"), QStringLiteral("selection.xml"));
        e.keepClientTrace = true;
        list.append({"no arguments keep the client trace", {}, true, e});
    }
    // The last seven characters are replaced: "proj/abc.zel.xml" loses "zel.xml" and keeps
    // "proj/abc.", to which "results.xml" and "selection.xml" are added.
    list.append({"project alone derives results and selection",
                 {"-s", "proj/abc.zel.xml"},
                 true,
                 withFiles(cwd("proj/abc.zel.xml"), cwd("proj/abc.results.xml"), cwd("proj/abc.selection.xml"))});
    // Here -r comes before -s, so deriving names from the project must not overwrite a result file
    // given earlier.
    list.append({"explicit results file is kept, selection derived",
                 {"-r", "out.xml", "-s", "proj/abc.zel.xml"},
                 true,
                 withFiles(cwd("proj/abc.zel.xml"), cwd("out.xml"), cwd("proj/abc.selection.xml"))});
    {
        // The "-c" is consumed as the selection file and made absolute, so close stays false.
        Expected e = withFiles(QString(), QStringLiteral("results.xml"), cwd("-c"));
        list.append({"a value may start with a dash", {"-l", "-c"}, true, e});
    }
    {
        Expected e = withFiles(QString(), QStringLiteral("results.xml"), QStringLiteral("selection.xml"));
        e.scriptFiles = QStringList{"one.js", "sub/two.js"};
        list.append({"repeated script files stay unchanged and in order, no run without a project",
                     {"-f", "one.js", "--file", "sub/two.js"},
                     true,
                     e});
    }
    // "proj.xml" has eight characters, so only "p" is left in front of the new names.
    list.append({"seven characters are cut whatever the ending",
                 {"-s", "proj.xml"},
                 true,
                 withFiles(cwd("proj.xml"), cwd("presults.xml"), cwd("pselection.xml"))});
    // The path is absolute because a relative one would first gain the length of the working
    // directory.
    list.append({"a project path of seven characters or fewer leaves the bare names",
                 {"-s", "/a.x"},
                 true,
                 withFiles("/a.x", "results.xml", "selection.xml")});
    list.append({"a later project replaces the earlier",
                 {"-s", "first.zel.xml", "-s", "second.zel.xml"},
                 true,
                 withFiles(cwd("second.zel.xml"), cwd("second.results.xml"), cwd("second.selection.xml"))});
    {
        Expected e = withFiles(cwd("p.zel.xml"), cwd("r.xml"), cwd("s.xml"));
        e.close = e.hidden = e.keepClientTrace = true;
        e.scriptFiles = QStringList{"t.js"};
        e.scriptOutput = true;
        e.scriptOutputPath = cwd("out/log.txt");
        list.append({"every long form",
                     {"--close", "--hidden", "--keepclienttrace", "--settings", "p.zel.xml", "--result", "r.xml",
                      "--selection", "s.xml", "--file", "t.js", "--scriptoutput", "out/log.txt"},
                     true,
                     e});
    }
    {
        Expected e = withFiles(QString(), QStringLiteral("results.xml"), QStringLiteral("selection.xml"));
        e.close = e.hidden = e.keepClientTrace = true;
        e.scriptOutput = true;
        e.scriptOutputPath = cwd("o.txt");
        list.append({"every short flag", {"-c", "-h", "-k", "-o", "o.txt"}, true, e});
    }
    // Its fields are not compared: a refused row ends at the continue in the test.
    const Expected invalid;
    list.append({"value missing at the end", {"-s", "proj/abc.zel.xml", "-r"}, false, invalid});
    list.append({"unknown option", {"--bogus"}, false, invalid});
    list.append({"option written with other capitals", {"--Close"}, false, invalid});
    list.append({"short flags are not combined", {"-ch"}, false, invalid});
    list.append({"a stray value where an option is expected", {"-c", "proj.zel.xml"}, false, invalid});
    list.append({"a lone dash", {"-"}, false, invalid});
    return list;
}
} // namespace

TEST(ProcessArguments, CommandLines)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ApplicationCfg cfg;
        ProjectInfo info;
        const bool valid = processArguments(QStringList{"kelvo"} + c.arguments, cfg, info);
        // A mismatch ends the whole test and later rows do not run, while the field checks below
        // report and go on.
        ASSERT_EQ(valid, c.valid);
        if (!valid)
            continue;
        const Expected& e = c.expected;
        EXPECT_EQ(info.autorun, e.autorun);
        EXPECT_EQ(info.close, e.close);
        EXPECT_EQ(info.hidden, e.hidden);
        EXPECT_EQ(info.keepClientTrace, e.keepClientTrace);
        EXPECT_EQ(info.projectFile, e.projectFile);
        EXPECT_EQ(info.resultFile, e.resultFile);
        EXPECT_EQ(info.selectionFile, e.selectionFile);
        EXPECT_EQ(info.scriptFiles, e.scriptFiles);
        EXPECT_EQ(cfg.scriptOutput, e.scriptOutput);
        EXPECT_EQ(cfg.scriptOutputPath, e.scriptOutputPath);
        // These three are the same for each accepted row; filling projectDir is left to
        // buildProjectDir().
        EXPECT_TRUE(info.projectDir.isEmpty());
        EXPECT_TRUE(info.isServer);
        EXPECT_EQ(info.testResult, 0);
    }
}

TEST(ProcessArguments, RunFlagsStartCleared)
{
    ApplicationCfg cfg;
    ProjectInfo info;
    // Set beforehand to show that the call clears them even when no argument follows the program
    // name.
    info.close = info.autorun = info.hidden = true;
    ASSERT_TRUE(processArguments(QStringList{"kelvo"}, cfg, info));
    EXPECT_FALSE(info.close);
    EXPECT_FALSE(info.autorun);
    EXPECT_FALSE(info.hidden);
}

TEST(ProjectInfo, DefaultsAndDerivedPaths)
{
    ProjectInfo info;
    EXPECT_TRUE(info.projectFile.isEmpty());
    EXPECT_TRUE(info.scriptFiles.isEmpty());
    EXPECT_FALSE(info.close);
    EXPECT_TRUE(info.isServer);
    EXPECT_FALSE(info.autorun);
    EXPECT_FALSE(info.hidden);
    EXPECT_TRUE(info.keepClientTrace);
    EXPECT_EQ(info.testResult, 0);

    info.projectFile = QStringLiteral("/work/projects/abc/abc.zel.xml");
    // The three builders work from projectFile, so it has to be set before them.
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    info.buildProjectDir();
    EXPECT_EQ(info.selectionFile, QStringLiteral("/work/projects/abc/abc.selection.xml"));
    EXPECT_EQ(info.resultFile, QStringLiteral("/work/projects/abc/abc.results.xml"));
    EXPECT_EQ(info.projectDir, QStringLiteral("/work/projects/abc"));

    ProjectInfo copy = info;
    EXPECT_EQ(copy.projectDir, info.projectDir);
    EXPECT_EQ(copy.resultFile, info.resultFile);
}
